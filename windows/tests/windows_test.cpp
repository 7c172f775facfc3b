// SPDX-License-Identifier: MIT
// What belongs to the Windows build, Tarvelo3.exe, alone: the resources
// built into it, read back with wrestool and pefile, and the icon that Wine shows for
// its window. Its behaviour is the behaviour suite's (behaviour_test), which
// ctest runs for it under Wine, through its launcher.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

using namespace harness;

namespace {

// A path quoted for the shell.
std::string Quoted(const std::string &path)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What a shell command prints on its standard output; a failure is recorded
// unless it ends with status 0.
std::string Output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command << ": " << std::strerror(errno);
        return text;
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return text;
}

// A resource of the exe, by its type and name, as its bytes.
std::string Resource(const std::string &type, const std::string &name)
{
    return Output("wrestool --extract --raw --type=" + type + " --name=" + name + " " +
                  Quoted(WINDOWS_EXE));
}

// The version information of the exe, as pefile reads it
// (version_info.py): each NAME=VALUE it prints.
std::map<std::string, std::string> VersionInformation()
{
    std::map<std::string, std::string> read;
    std::istringstream lines(Output(VERSION_INFO " " + Quoted(WINDOWS_EXE)));
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            read.emplace(line.substr(0, equals), line.substr(equals + 1));
    return read;
}

TEST(Resources, IconHoldsTheProjectsPicturesFrom16To256Pixels)
{
    std::string folder = TemporaryName("icon");
    ASSERT_TRUE(mkdtemp(folder.data())) << std::strerror(errno);
    const std::string ico = std::string(folder) + "/GLUT_ICON.ico";
    Output("wrestool --extract --type=group_icon --name=GLUT_ICON " + Quoted(WINDOWS_EXE) + " >" +
           Quoted(ico));
    Output("icotool --extract --output=" + Quoted(folder) + " " + Quoted(ico));
    std::vector<int> sizes;
    for (const auto &file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".png")
            continue;
        const Image image = ReadPng(file.path());
        sizes.push_back(image.width);
        EXPECT_EQ(image.width, image.height) << file.path();
        EXPECT_TRUE(IsImage(image, ReadPng(IconPng(image.width, WINDOWS_BUILD "/icons"))))
            << file.path() << " is not " << IconPng(image.width, WINDOWS_BUILD "/icons");
    }
    std::filesystem::remove_all(folder);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{ICO_SIZES}));
}

TEST(Resources, VersionInformationNamesTheProductItsVersionAndLicence)
{
    std::map<std::string, std::string> version = VersionInformation();
    // The fixed part: the file and product versions as major, minor, patch, 0.
    const std::string numbers = VERSION ".0";
    EXPECT_EQ(version["FileVersion"], numbers);
    EXPECT_EQ(version["ProductVersion"], numbers);
    EXPECT_EQ(version["String.ProductName"], "Tarvelo3");
    // What Task Manager and the volume mixer name the program by.
    EXPECT_EQ(version["String.FileDescription"], "Tarvelo3");
    EXPECT_EQ(version["String.FileVersion"], VERSION);
    EXPECT_EQ(version["String.ProductVersion"], VERSION);
    EXPECT_EQ(version["String.OriginalFilename"], "Tarvelo3.exe");
    EXPECT_NE(version["String.LegalCopyright"].find("The Tarvelo3 developers"), std::string::npos);
    EXPECT_NE(version["String.LegalCopyright"].find("MIT"), std::string::npos);
}

TEST(Resources, ManifestAsksForPerMonitorScalingAndTheCallersRights)
{
    // The manifest is the exe's first, the one Windows reads when it starts
    // a process; xmllint parses it and picks its settings out.
    std::string file = TemporaryName("manifest");
    const int fd = mkstemp(file.data());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string manifest = Resource("24", "1");
    EXPECT_EQ(write(fd, manifest.data(), manifest.size()), static_cast<ssize_t>(manifest.size()));
    close(fd);
    auto setting = [&](const std::string &path) {
        std::string value = Output("xmllint --xpath " + Quoted(path) + " " + Quoted(file));
        return value.substr(0, value.find_last_not_of('\n') + 1);
    };
    auto element = [](const std::string &name) { return "//*[local-name()='" + name + "']"; };
    EXPECT_EQ(setting(element("dpiAwareness") + "/text()"), "PerMonitorV2");
    EXPECT_EQ(setting(element("dpiAware") + "/text()"), "true");
    EXPECT_EQ(setting("string(" + element("requestedExecutionLevel") + "/@level)"), "asInvoker");
    // Windows 10 and 11, and the three before.
    EXPECT_EQ(setting("count(" + element("supportedOS") + ")"), "4");
    EXPECT_EQ(setting("count(" + element("supportedOS") +
                      "[@Id='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'])"),
              "1");
    unlink(file.c_str());
}

TEST_F(Shown, WindowShowsTheProjectsIcon)
{
    // Wine hands the window class's icon to the X window as _NET_WM_ICON, at
    // the sizes of Windows' large and small icons; without an icon of the
    // program's own, that is Wine's logo.
    ASSERT_TRUE(IsWindowsBuild()) << "run with the Windows build's launcher, as ctest does";
    const std::vector<Image> icons = WindowIcons(X(), app.window);
    ASSERT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON";
    for (const Image &icon : icons)
        EXPECT_TRUE(IsImage(icon, ReadPng(IconPng(icon.width, WINDOWS_BUILD "/icons"))))
            << "the " << icon.width << " x " << icon.height << " icon is not the project's";
}

} // namespace
