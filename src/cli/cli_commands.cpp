// The CLI commands.
