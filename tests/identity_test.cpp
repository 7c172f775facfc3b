// SPDX-License-Identifier: MIT
// What the running window tells an X11 desktop about itself, with and
// without a window manager: its class, which the menu entry names as its
// StartupWMClass; its icon at the sizes desktops draw, pixel for pixel the
// project's own; and the process and machine that own it.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

using namespace harness;

namespace {

// The value of a key of the menu entry's [Desktop Entry] group.
std::string DesktopEntryValue(const std::string &key)
{
    std::ifstream entry(DESKTOP_ENTRY);
    EXPECT_TRUE(entry) << "cannot read " << DESKTOP_ENTRY;
    for (std::string line; std::getline(entry, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The icon the window must carry at `size`, its larger sizes rendered by
// the build the tests belong to.
std::string ExpectedIconPng(int size)
{
    return IconPng(size, RENDERED_ICONS);
}

// Tarvelo3 shown on a fresh server, under openbox if the parameter says so.
class Identity : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<Program> manager;
    Running app;

    void SetUp() override
    {
        server = StartServer();
        ASSERT_TRUE(server->conn);
        if (GetParam())
            manager = StartWindowManager(*server);
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(StartAndShow(*server, app));
    }
    Display *X() { return server->conn; }
};

TEST_P(Identity, ClassIsTarvelo3AsTheMenuEntryNamesIt)
{
    const std::vector<std::string> names = TextProperty(X(), app.window, "WM_CLASS");
    ASSERT_EQ(names, (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}));
    EXPECT_EQ(DesktopEntryValue("StartupWMClass"), names[1]);
}

TEST_P(Identity, IconIsTheProjectsOwnAtTheSizesDesktopsDraw)
{
    const std::vector<Image> icons = WindowIcons(X(), app.window);
    std::vector<int> sizes;
    for (const Image &icon : icons) {
        EXPECT_EQ(icon.width, icon.height);
        sizes.push_back(icon.width);
        EXPECT_TRUE(icon == ReadPng(ExpectedIconPng(icon.width)))
            << "the " << icon.width << " px icon is not " << ExpectedIconPng(icon.width);
    }
    for (int size : {16, 24, 32, 48})
        EXPECT_NE(std::count(sizes.begin(), sizes.end(), size), 0) << "no " << size << " px icon";
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](int size) { return size > 48; }))
        << "no icon larger than 48 px";
}

TEST_P(Identity, NamesTheProcessAndTheMachineThatOwnIt)
{
    EXPECT_EQ(CardinalProperty(X(), app.window, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(app.program->pid)});
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(TextProperty(X(), app.window, "WM_CLIENT_MACHINE"), std::vector<std::string>{host});
}

INSTANTIATE_TEST_SUITE_P(, Identity, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

} // namespace
