// scripts/private-network, which `make test` and CI's run as a normal user go
// through: for a normal user the command runs in a network namespace of its
// own with loopback up, under the user's own uid and with no capabilities; as
// root it runs as it is (root's tests make their own namespaces). The exit
// status is the command's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

using testing_support::ChildProcess;

std::string script() {
    return (testing_support::sourceDir() / "scripts" / "private-network").string();
}

std::string ownNetwork() {
    char link[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// Whether this machine lets a normal user make a user and network namespace.
bool userNamespacesAllowed() {
    const std::optional<int> status = testing_support::runProgram(
        {testing_support::findProgram("unshare"), "--user", "--map-current-user", "--net",
         testing_support::findProgram("true")});
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// What the command sees, one fact a line: its network namespace, its uid,
// its effective capabilities and the loopback link.
struct Seen {
    std::string network, uid, capabilities, loopback;
};

Seen runThroughTheScript() {
    using testing_support::findProgram;
    ChildProcess child({script(), findProgram("sh"), "-c",
                        "\"$1\" /proc/self/ns/net; \"$2\" -u; "
                        "\"$3\" '^CapEff:' /proc/self/status; \"$4\" -o link show lo",
                        "sh", findProgram("readlink"), findProgram("id"), findProgram("grep"),
                        findProgram("ip")});
    const std::optional<int> status = child.wait(testing_support::scaled(std::chrono::seconds(20)));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (status ? testing_support::statusText(*status) : "still running") << "\n"
        << child.errorOutput();
    std::istringstream lines(child.output());
    Seen seen;
    std::getline(lines, seen.network);
    std::getline(lines, seen.uid);
    std::getline(lines, seen.capabilities);
    std::getline(lines, seen.loopback);
    return seen;
}

TEST(PrivateNetwork, ANormalUserGetsANetworkOfItsOwnAndStaysItself) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as root: the case for root is the next test";
    if (!userNamespacesAllowed()) {
        GTEST_SKIP() << "this machine allows a normal user no user namespace "
                        "(unshare --user --net was refused)";
    }
    const Seen seen = runThroughTheScript();
    EXPECT_NE(seen.network, ownNetwork()) << "the command ran on the caller's network";
    EXPECT_FALSE(seen.network.empty());
    EXPECT_EQ(seen.uid, std::to_string(::getuid()));
    EXPECT_EQ(seen.capabilities, "CapEff:\t0000000000000000");
    EXPECT_NE(seen.loopback.find("<LOOPBACK,UP"), std::string::npos) << seen.loopback;
}

TEST(PrivateNetwork, RootsCommandRunsAsItIs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as a normal user: the case for one is the test above";
    const Seen seen = runThroughTheScript();
    EXPECT_EQ(seen.network, ownNetwork());
    EXPECT_EQ(seen.uid, "0");
}

TEST(PrivateNetwork, TheCommandsExitStatusIsTheScripts) {
    for (int code : {0, 3}) {
        SCOPED_TRACE(code);
        const std::optional<int> status = testing_support::runProgram(
            {script(), testing_support::findProgram("sh"), "-c", "exit " + std::to_string(code)});
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), code);
    }
}

}  // namespace
