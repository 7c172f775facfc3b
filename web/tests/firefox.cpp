// SPDX-License-Identifier: MIT
// Test harness for the web page: Firefox on an X server of the test's, with
// a profile of its own, and its window found by the page's title. See
// browser.h.
#include "browser.h"

#include <fstream>

namespace harness {

Firefox::~Firefox()
{
    EndBrowser(program, profile);
}

std::unique_ptr<Firefox> StartFirefox(XServer &server, const std::string &url,
                                      const std::vector<std::string> &prefs)
{
    auto firefox = std::make_unique<Firefox>();
    if ((firefox->profile = NewFolder("firefox")).empty())
        return firefox;
    // One device pixel per CSS pixel, no first-run pages or questions, and
    // none of the browser's own connections, which a closed network refuses.
    std::ofstream userJs(firefox->profile + "/user.js");
    for (const char *pref : {
             "layout.css.devPixelsPerPx\", \"1.0\"",
             "browser.shell.checkDefaultBrowser\", false",
             "browser.startup.homepage_override.mstone\", \"ignore\"",
             "browser.aboutwelcome.enabled\", false",
             "trailhead.firstrun.didSeeAboutWelcome\", true",
             "datareporting.policy.dataSubmissionEnabled\", false",
             "toolkit.telemetry.reportingpolicy.firstRun\", false",
             "app.update.auto\", false",
             "app.normandy.enabled\", false",
             "extensions.update.enabled\", false",
             "browser.safebrowsing.malware.enabled\", false",
             "browser.safebrowsing.phishing.enabled\", false",
             "browser.safebrowsing.downloads.enabled\", false",
             "network.captive-portal-service.enabled\", false",
             "network.connectivity-service.enabled\", false",
             "browser.region.network.url\", \"\"",
             "services.settings.server\", \"http://127.0.0.1:9/\"",
             "browser.newtabpage.enabled\", false",
             "browser.sessionstore.resume_from_crash\", false",
         })
        userJs << "user_pref(\"" << pref << ");\n";
    for (const std::string &pref : prefs)
        userJs << "user_pref(" << pref << ");\n";
    userJs.close();
    firefox->program = StartProgram(
        server.display,
        {"--kiosk", "--no-remote", "--new-instance", "--profile", firefox->profile, url},
        "firefox-esr");
    return firefox;
}

Window FirefoxWindow(XServer &server, const std::string &title, double seconds)
{
    // Its title as UTF-8 (_NET_WM_NAME): WM_NAME is in the locale's encoding,
    // which may have no character for the dash before the browser's name.
    const auto deadline = Deadline(seconds);
    while (Clock::now() < deadline) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(server.conn, DefaultRootWindow(server.conn), &root, &parent, &children, &count);
        Window found = 0;
        for (unsigned i = 0; i < count; ++i)
            for (const std::string &name : TextProperty(server.conn, children[i], "_NET_WM_NAME"))
                if (name.rfind(title, 0) == 0 && WindowGeometry(server.conn, children[i]).viewable)
                    found = children[i];
        if (children)
            XFree(children);
        if (found)
            return found;
        Pause(100);
    }
    return 0;
}

} // namespace harness
