// The rules that keep the code easy to change, checked on the source tree itself: which rooms
// may include which, no circle between the rooms of the engine or of the editor, and files
// short enough to read. docs/architecture.md explains each rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The checkout root, given at build time; every path below is relative to it.
const fs::path kSource = PHOTOMEND_SOURCE_DIR;

// One scanned file: include targets keep their delimiters, so a rule can tell an angle include
// from a quoted one.
struct SourceFile {
    std::string path;  // relative to the checkout, with forward slashes
    std::vector<std::string> includes;
    std::size_t lines = 0;
};

// Only .cpp and .h count: files with any other extension escape every rule below.
bool isSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

const std::vector<SourceFile>& sources() {
    // The static is built once on first use and shared by all tests in the process, so the tree is
    // read a single time.
    static const std::vector<SourceFile> files = [] {
        std::vector<SourceFile> out;
        // Anchored at the line start, so a line commented out with // does not match. The capture
        // keeps the opening and closing quote or angle bracket.
        const std::regex include(R"(^\s*#\s*include\s*([<"][^>"]+[>"]))");
        for (const char* top : {"src", "tests", "bench", "fuzz"}) {
            // Top folders missing from the checkout are skipped, not failed.
            if (!fs::exists(kSource / top)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(kSource / top)) {
                if (!entry.is_regular_file() || !isSource(entry.path())) continue;
                SourceFile f;
                // generic_string gives forward slashes, which the prefix rules below expect.
                f.path = fs::relative(entry.path(), kSource).generic_string();
                std::ifstream in(entry.path());
                std::string line;
                std::smatch m;
                while (std::getline(in, line)) {
                    ++f.lines;
                    if (std::regex_search(line, m, include)) f.includes.push_back(m[1]);
                }
                out.push_back(std::move(f));
            }
        }
        // Sorting by path makes failure messages, and the example file kept for each arrow, the
        // same however the directory iterator orders entries.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        return out;
    }();
    return files;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The room of a file or of an included path under `base` ("src/engine/" or "\"engine/"):
// the folder right below it.
std::string roomOf(const std::string& path, const std::string& base) {
    // For example, "src/engine/core/codec.h" under "src/engine/" gives "core", and
    // "\"engine/core/codec.h\"" under "\"engine/" also gives "core". A file directly under base,
    // with no further slash, gives an empty room.
    if (!startsWith(path, base)) return {};
    const std::size_t slash = path.find('/', base.size());
    return slash == std::string::npos ? std::string() : path.substr(base.size(), slash - base.size());
}

TEST(Architecture, TheSourceTreeIsFound) {
    ASSERT_TRUE(fs::exists(kSource / "src/engine")) << kSource;
    // More than 100 files shows the walk found the real tree; with a wrong root every rule test
    // would pass on nothing.
    EXPECT_GT(sources().size(), 100u);
}

// Which files may not include what, and why.
TEST(Architecture, RoomsIncludeOnlyWhatTheirRuleAllows) {
    struct Rule {
        std::vector<std::string> rooms;     // path prefixes the rule applies to
        // Matched as prefixes of the delimited include, so "<Q" bans every angle include whose
        // name starts with Q.
        std::vector<std::string> includes;  // include prefixes they may not use
        const char* why;
    } rules[] = {
        {{"src/engine/"}, {"<Q", "\"app/", "\"cli/", "\"server/"}, "the engine knows no Qt, window, CLI or server"},
        {{"src/cli/", "src/server/"}, {"\"app/", "<QWidget", "<QApplication", "<QMainWindow"}, "the CLI and the server know no window"},
    };
    for (const Rule& rule : rules) {
        for (const SourceFile& f : sources()) {
            if (std::none_of(rule.rooms.begin(), rule.rooms.end(), [&](const auto& r) { return startsWith(f.path, r); }))
                continue;
            for (const std::string& inc : f.includes)
                for (const std::string& banned : rule.includes)
                    EXPECT_FALSE(startsWith(inc, banned)) << f.path << " includes " << inc << ": " << rule.why;
        }
    }
}

// Inside the engine and inside the editor, a room includes only the rooms docs/architecture.md
// lets it: every other arrow fails here, with the file that draws it.
TEST(Architecture, EachRoomIncludesOnlyTheRoomsItsRowAllows) {
    const std::vector<std::string> tools = {"painting", "inpaint", "brushes", "automask", "filters", "remote"};
    // Takes rooms by value and appends, so the tools list itself stays unchanged.
    auto with = [](std::vector<std::string> rooms, std::initializer_list<const char*> more) {
        rooms.insert(rooms.end(), more.begin(), more.end());
        return rooms;
    };
    // Area, then room, then the rooms it may include. Includes within the same room are always
    // allowed (see the check below), so a row lists only other rooms.
    const std::map<std::string, std::map<std::string, std::vector<std::string>>> allowed = {
        {"engine",
         {{"core", {}},
          {"record", {}},
          {"painting", {"core"}},
          {"automask", {"core"}},
          {"brushes", {"core", "painting"}},
          {"filters", {"core"}},
          {"inpaint", {"core", "record"}},
          {"remote", {"core"}},
          {"restore", {"core", "automask"}},
          {"fullres", {"core", "record", "painting", "automask", "brushes", "filters", "inpaint", "restore"}}}},
        {"app",
         {{"platform", {}},
          {"host", {"platform"}},
          {"core", {"fullres", "platform"}},
          {"fullres", {"platform"}},
          {"painting", {"core", "host", "platform"}},
          {"automask", {"painting", "core", "fullres", "host", "platform"}},
          {"brushes", {"painting", "core", "fullres", "host", "platform"}},
          {"inpaint", {"painting", "core", "fullres", "host", "platform"}},
          {"filters", {"inpaint", "core", "fullres", "host", "platform"}},
          {"remote", {"core", "fullres", "host", "platform"}},
          {"shell", with(tools, {"core", "fullres", "host", "platform"})}}},
    };
    for (const auto& [area, rows] : allowed) {
        for (const SourceFile& f : sources()) {
            const std::string from = roomOf(f.path, "src/" + area + "/");
            if (from.empty()) continue;
            const auto row = rows.find(from);
            // A room without a row stops this test at once, since none of its arrows can be
            // judged.
            ASSERT_NE(row, rows.end()) << f.path << " is in a room docs/architecture.md does not name";
            for (const std::string& inc : f.includes) {
                // Only quoted includes under the same area form arrows; angle includes and
                // includes of other areas are ignored here.
                const std::string to = roomOf(inc, "\"" + area + "/");
                if (to.empty() || to == from) continue;
                const bool allowedArrow = std::find(row->second.begin(), row->second.end(), to) != row->second.end();
                EXPECT_TRUE(allowedArrow) << f.path << " includes " << inc << ": " << area << "/" << from << " may not include " << area
                    << "/" << to;
            }
        }
    }
}

// A circle between rooms means neither can be understood, built or changed without the other.
TEST(Architecture, NoCircleBetweenTheRoomsOfTheEngineOrOfTheEditor) {
    // Each area gets its own graph, so arrows between the engine and the editor are never part of
    // a circle.
    for (const std::string& area : {std::string("engine"), std::string("app")}) {
        std::map<std::string, std::set<std::string>> arrows;
        std::map<std::pair<std::string, std::string>, std::string> example;
        for (const SourceFile& f : sources()) {
            const std::string from = roomOf(f.path, "src/" + area + "/");
            if (from.empty()) continue;
            // Creates an entry even for a room with no arrows, so the outer loop visits every
            // room.
            arrows[from];
            for (const std::string& inc : f.includes) {
                const std::string to = roomOf(inc, "\"" + area + "/");
                if (to.empty() || to == from) continue;
                arrows[from].insert(to);
                // emplace keeps the first file, in sorted order, that draws each arrow; it names
                // the arrow when a circle is reported.
                example.emplace(std::make_pair(from, to), f.path + " includes " + inc);
            }
        }
        // Depth-first search; a room met again while still on the path closes a circle.
        std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
        // The rooms on the current depth-first path, in order, each in state 1.
        std::vector<std::string> path;
        std::function<void(const std::string&)> visit = [&](const std::string& room) {
            state[room] = 1;
            path.push_back(room);
            for (const std::string& next : arrows[room]) {
                if (state[next] == 1) {
                    std::string circle;
                    const auto start = std::find(path.begin(), path.end(), next);
                    for (auto it = start; it != path.end(); ++it) {
                        // Each room on the path links to the next one, and the last links back to
                        // next. For example, the path core, painting, brushes with an arrow
                        // brushes to core reports three arrows.
                        const std::string& to = std::next(it) == path.end() ? next : *std::next(it);
                        circle += "\n  " + example[{*it, to}];
                    }
                    ADD_FAILURE() << area << " rooms in a circle:" << circle;
                } else if (state[next] == 0) {
                    // Recursion depth is bounded by the number of rooms in the area.
                    visit(next);
                }
            }
            path.pop_back();
            // A finished room is never visited again, so each arrow is followed once per area.
            state[room] = 2;
        };
        // Restarting from every room that is still new reaches parts of the graph that no other
        // room points to.
        for (const auto& [room, _] : arrows)
            if (state[room] == 0) visit(room);
    }
}

TEST(Architecture, SourceFilesStayShortEnoughToRead) {
    // The limit applies to every .cpp and .h file under the four top folders, tests included,
    // counted as sources() counts lines.
    constexpr std::size_t kMaxLines = 500;
    for (const SourceFile& f : sources())
        EXPECT_LE(f.lines, kMaxLines) << f.path << " has grown past " << kMaxLines
                                      << " lines: split it along the seams its header comment names";
}

}  // namespace
