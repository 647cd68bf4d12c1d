#pragma once
// A test that runs the photomend-cli program itself, in a scratch folder of its own.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/scratch_dir_test.h"

namespace pm::cli {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliProcessTest : public ScratchDirTest {
protected:
    // Runs the program (photomend-cli unless told another) with arguments that the tests keep
    // free of shell characters.
    Outcome run(const std::string& arguments, const std::string& program = PHOTOMEND_CLI_PATH) const {
        const std::filesystem::path out = dir_ / "stdout.txt";
        const std::filesystem::path err = dir_ / "stderr.txt";
        const std::string command = "'" + program + "' " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        Outcome o;
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = slurp(out);
        o.err = slurp(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return o;
    }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace pm::cli
