// The outside programs the tests and scripts start: found only through the
// program table and only where Debian installs programs (findProgram), and
// held to the packages scripts/install-deps lists (scripts/check-programs).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::ChildProcess;
using testing_support::TempDir;

const fs::path kTable = testing_support::sourceDir() / "tests" / "support" / "programs.txt";

// The messages of the test failures that `body` adds, which do not count
// against this test.
std::vector<std::string> failuresOf(const std::function<void()>& body) {
    // Filled by the reporter below, and declared outside its block so that it outlives it.
    testing::TestPartResultArray results;
    {
        // While this object lives, failures raised on this thread go to `results` instead of the
        // running test. That includes EXPECT failures written inside `body` itself, so a caller
        // that wants exactly one message also notices when its own check in there fails. The block
        // ends the interception before the messages are copied.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

struct TableEntry {
    std::string program, package, set;
};

// Reads the same table that findProgram's failure message names, keeping the order of its lines.
std::vector<TableEntry> readTable() {
    std::vector<TableEntry> entries;
    std::ifstream in(kTable.string());
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        TableEntry e;
        // The order of the conditions matters: a blank line fails the first extraction, so
        // program[0] is read only from a word with at least one character. Comments stop at the
        // '#', and a line with fewer than three words is left out. "convert imagemagick-6.q16
        // test" becomes one entry.
        if (words >> e.program && e.program[0] != '#' && words >> e.package >> e.set)
            entries.push_back(e);
    }
    return entries;
}

void writeExecutable(const fs::path& file, const std::string& text) {
    EXPECT_TRUE(testing_support::writeFile(file, text, 0755)) << file;
}

// A run of one of this tree's scripts: its exit status and its output.
struct ScriptRun {
    // Stays -1 when the script does not start, does not end in time or is killed by a signal, so
    // it cannot be mistaken for an exit status, which is 0 or more.
    int status = -1;
    std::string out, err;
};

// Runs the script by its full path in the source tree, with `args` passed on as separate words,
// and waits up to 120 seconds.
ScriptRun runScript(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(testing_support::sourceDir() / "scripts" / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    ScriptRun run;
    if (!child.started()) return run;
    const auto status = child.wait(std::chrono::seconds(120));
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    run.out = child.output();
    run.err = child.errorOutput();
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// ------------------------------------------------------------ findProgram

TEST(FindProgram, TakesTheDebianProgramOverAStandInEarlierOnPath) {
    TempDir dir;
    writeExecutable(dir / "convert", "#!/bin/sh\necho stand-in\n");
    const char* oldPath = std::getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (dir.path().string() + ":" + saved).c_str(), 1);
    const std::string found = testing_support::findProgram("convert");
    ChildProcess convert({"convert", "-version"});
    const auto status = convert.wait(std::chrono::seconds(30));
    // Put back before the first ASSERT, which could leave the test early and hand the changed PATH
    // to later tests in this process.
    setenv("PATH", saved.c_str(), 1);

    EXPECT_TRUE(found == "/usr/bin/convert" || found == "/bin/convert") << found;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << convert.errorOutput();
    EXPECT_NE(convert.output().find("ImageMagick"), std::string::npos) << convert.output();
    EXPECT_EQ(convert.output().find("stand-in"), std::string::npos);
}

TEST(FindProgram, FailsTheTestNamingTheProgramAndItsPackage) {
    // The only folder searched in the cases below, so even a program installed on this machine,
    // such as cmake, counts as missing.
    TempDir empty;
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> expected;  // each in the one failure message
    };
    const Case cases[] = {
        {"not installed, from the run set",
         "cmake",
         {"cmake", "not installed", "`scripts/install-deps run`"}},
        {"not installed, from the test set",
         "oscsendfile",
         {"oscsendfile", "not installed", "liblo-tools", "`scripts/install-deps test`"}},
        {"not installed, from an extra set",
         "qemu-arm",
         {"qemu-arm", "qemu-user", "`scripts/install-deps armhf`"}},
        {"not in the table", "gimp", {"gimp", "does not list", kTable.string()}},
        {"a path rather than a name", "/usr/bin/convert", {"bare program name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value that the lookup should not return, so the check for "" shows that the call came
        // back and assigned its result.
        std::string found = "unset";
        const std::vector<std::string> failures = failuresOf([&] {
            found = testing_support::detail::findProgramIn(c.name, kTable, {empty.path().string()});
        });
        EXPECT_EQ(found, "");
        // Must be an ASSERT: the loop below indexes failures[0].
        ASSERT_EQ(failures.size(), 1u);
        for (const std::string& text : c.expected)
            EXPECT_NE(failures[0].find(text), std::string::npos) << failures[0];
    }
}

TEST(FindProgram, AProgramOutsideTheTableIsNotStarted) {
    TempDir dir;
    std::vector<std::string> failures = failuresOf([&] {
        ChildProcess child({"codescreen-unlisted-tool", "--version"});
        EXPECT_FALSE(child.started());
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("codescreen-unlisted-tool"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("programs.txt"), std::string::npos) << failures[0];
}

// --------------------------------------------------------- install-deps

// The run set is what building and running the display needs and nothing of
// the tests; each named set adds to it, and armhf brings the test set along.
TEST(InstallDeps, ListsTheRunSetPlusEachSetNamed) {
    // These groups are what the cases look for, not necessarily full sets: a further package in
    // the script's output goes unnoticed unless it is listed twice.
    const std::vector<std::string> run = {"build-essential",  "cmake",       "make",
                                          "pkg-config",       "libsdl2-dev", "libgl1-mesa-dri",
                                          "fonts-dejavu-core"};
    const std::vector<std::string> test = {
        "libgtest-dev", "libbenchmark-dev", "libturbojpeg0-dev", "clang-14",
        "xvfb",         "imagemagick-6.q16"};
    const std::vector<std::string> armhf = {"qemu-user", "libsdl2-dev:armhf", "libgtest-dev:armhf"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::vector<std::string>> in, out;  // groups listed, and left out
    };
    // No set named means the run set. Naming test and armhf together asks for the test set twice
    // over, since armhf already includes it, which is where a duplicate could slip in.
    const Case cases[] = {
        {{"--list"}, {run}, {test, armhf}},
        {{"--list", "run"}, {run}, {test, armhf}},
        {{"--list", "test"}, {run, test}, {armhf}},
        {{"--list", "armhf"}, {run, test, armhf}, {}},
        {{"--list", "test", "armhf"}, {run, test, armhf}, {}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        SCOPED_TRACE(what);
        const ScriptRun list = runScript("install-deps", c.args);
        ASSERT_EQ(list.status, 0) << list.err;
        const std::vector<std::string> listed = lines(list.out);
        const auto has = [&](const std::string& p) {
            return std::find(listed.begin(), listed.end(), p) != listed.end();
        };
        for (const auto& group : c.in)
            for (const std::string& p : group) EXPECT_TRUE(has(p)) << p << " is not listed";
        for (const auto& group : c.out)
            for (const std::string& p : group) EXPECT_FALSE(has(p)) << p << " is listed";
        // Sorting a copy brings equal names side by side, the only place adjacent_find looks.
        std::vector<std::string> sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            << "a package is listed twice";
    }
    // A wrong argument gives status 2, distinct from the 1 that check-programs gives for faults.
    const ScriptRun unknown = runScript("install-deps", {"--list", "docs"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown set 'docs'"), std::string::npos) << unknown.err;
}

// ------------------------------------------------------- check-programs

TEST(CheckPrograms, PassesForTheInstalledRunAndTestSets) {
    const ScriptRun run = runScript("check-programs", {"--set", "run", "--set", "test"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("each from a package that scripts/install-deps lists"),
              std::string::npos)
        << run.out;
}

// Every package of the table, left out of the list in turn, is a fault that
// names it; in the run and test sets (installed for this run) it is the only
// fault.
TEST(CheckPrograms, FailsForEachPackageLeftOutOfTheList) {
    // armhf lists the run and test sets too, so each file written below lacks just the one package
    // under test.
    const ScriptRun list = runScript("install-deps", {"--list", "armhf"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> packages = lines(list.out);
    ASSERT_FALSE(packages.empty());
    // Several programs can come from one package; keeping each package and set pair once saves
    // repeated runs of the script. A package used in two sets is still tried in both.
    std::vector<std::pair<std::string, std::string>> packageSets;
    for (const TableEntry& e : readTable()) {
        const std::pair<std::string, std::string> p{e.package, e.set};
        if (std::find(packageSets.begin(), packageSets.end(), p) == packageSets.end())
            packageSets.push_back(p);
    }
    // Without this, a table that could not be read would leave the loop nothing to do and the test
    // would pass.
    ASSERT_GE(packageSets.size(), 2u);
    TempDir dir;
    for (const auto& [package, set] : packageSets) {
        SCOPED_TRACE(package);
        const fs::path file = dir / ("without-" + package + ".txt");
        {
            // The inner block closes the file before the script reads it.
            std::ofstream out(file.string());
            for (const std::string& p : packages)
                if (p != package) out << p << "\n";
        }
        const ScriptRun run =
            runScript("check-programs", {"--set", set, "--packages", file.string()});
        EXPECT_EQ(run.status, 1) << run.err;
        // The words on both sides pin down the whole name: "package imagemagick, which" does not
        // match a fault about imagemagick-6.q16.
        const std::string fault = "from the package " + package + ", which";
        EXPECT_NE(run.err.find(fault), std::string::npos) << run.err;
        // Packages of other sets may not be installed here, so their runs may report further
        // faults; for them the status and the named fault are enough.
        if (set != "run" && set != "test") continue;
        for (const std::string& line : lines(run.err)) {
            // The summary line counts the faults and names no package.
            if (line.find("fault(s)") != std::string::npos) continue;
            EXPECT_NE(line.find(fault), std::string::npos) << line;
        }
    }
}

TEST(CheckPrograms, FailsForATableThatDoesNotMatchTheMachine) {
    struct Case {
        const char* what;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"another package's program", "convert xdotool test",
         "belongs to the package imagemagick-6.q16, not xdotool"},
        {"a program no package installed", "codescreen-unlisted-tool xdotool test",
         "codescreen-unlisted-tool is not installed in /usr/bin /usr/sbin /bin /sbin"},
        {"a line without its set", "convert imagemagick-6.q16", "is not 'program package set'"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path table = dir / "programs.txt";
        // The first line is a correct entry, so the expected fault has to come from the second.
        std::ofstream(table.string()) << "xdotool xdotool test\n" << c.line << "\n";
        const ScriptRun run = runScript("check-programs", {"--table", table.string()});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    }
}

}  // namespace
