// The page's look in the real program: two users of a real rooms server, friends, one hosting a
// live room and inviting the other, whose page then shows every screen and dialog at the
// window's default size and at its minimum. Read from the engine's computed style: the film
// cards, the rating input's hit buttons (a click on each half star records its value), the check
// boxes, the floor under floating glass, dialogs shown whole, the notice over an open dialog, the
// chat's height in the short window, a user's page opening at its top and the page's own fonts.
// Real clicks (xdotool) on the copy buttons put their text on the system clipboard (xclip).
// Snapshots of every view are saved for people to look at. Driven by look-page.js.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/testing/page_script.h"
#include "shell/testing/two_users.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// A real click of the pointer at the page's point (x, y) in the one visible program window.
bool click(const std::string& display, int x, int y) {
    const std::string command = "DISPLAY=" + display +
                                " xdotool search --sync --onlyvisible --name '^ruvo\\.$' windowactivate --sync"
                                " mousemove --window %1 " +
                                std::to_string(x) + " " + std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
}

// The one visible program window as it is drawn, into `png`.
bool screenshot(const std::string& display, const std::string& png) {
    const std::string window = output_of("DISPLAY=" + display + " xdotool search --onlyvisible --name '^ruvo\\.$'");
    const std::string id = window.substr(0, window.find('\n'));
    return !id.empty() &&
           std::system(("import -display " + display + " -window " + id + " '" + png + "'").c_str()) == 0;
}

// The brightest grey level (0 to 255) of the window's part at (x, y), w by h.
int brightest(const std::string& display, const std::string& folder, int x, int y, int w, int h) {
    const std::string png = folder + "/brightest.png";
    if (!screenshot(display, png)) return -1;
    return std::atoi(output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                               std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -colorspace Gray -format '%[fx:round(255*maxima)]' info:")
                         .c_str());
}

// The window's top-left pixel in `png`, as "#rrggbb" in lower case.
std::string corner(const std::string& png) {
    std::string hex = output_of("convert '" + png + "' -crop 1x1+0+0 +repage -depth 8 -format '#%[hex:p{0,0}]' info:");
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex.substr(0, 7);
}

// The window once it shows the frame the page marked with `mark` in its top-left pixel: the
// window's pixels can lag the page by seconds on a loaded machine.
bool screenshot_of_frame(const std::string& display, const std::string& png, const std::string& mark) {
    for (const auto deadline = Clock::now() + seconds(60); Clock::now() < deadline;) {
        if (screenshot(display, png) && corner(png) == mark) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string clipboard(const std::string& display) {
    return output_of("xclip -display " + display + " -selection clipboard -o 2>/dev/null");
}

TEST(PageLook, EveryScreenAndDialogAtBothSizes) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/true);
    ASSERT_EQ(users.trouble(), "");
    const std::string shots = RUVO_SCREENSHOTS "/program";
    std::filesystem::create_directories(shots);

    StepsPlayer ana("ana"), bia("bia");
    std::string display;
    for (const auto& [player, user] : {std::pair{&ana, "la1:Ana"}, std::pair{&bia, "lb1:Bia"}}) {
        player->env = users.environment(player->folder, "look-" + player->name, user);
        player->env["RUVO_MULTI"] = "1";
        // The picture that the test build picks in every open-file dialog, for the crop editor.
        const std::string picked = player->folder.path() + "/foto.png";
        std::filesystem::copy_file(RUVO_TEST_IMAGE, picked);
        player->env["RUVO_E2E_PICK"] = picked;
        player->env["RUVO_E2E_SCRIPT"] = page_script(users.home(), player->name + ".js",
                                                     {{"role", player->name}, {"shots", shots}}, RUVO_LOOK_PAGE_SCRIPT);
        player->program.emplace(users.command(), player->env, Input::held_open);
        display = player->env["DISPLAY"];
    }

    std::map<std::string, std::string> copied;
    follow({&ana, &bia}, [&](StepsPlayer& player, const std::string& line) {
        StepsPlayer& other = &player == &ana ? bia : ana;
        // What one page waits for from the other.
        if (line.starts_with("{\"step\"")) {
            const json step = json::parse(line);
            if (step["step"] == "room" || step["step"] == "friends")
                other.program->write_line(step["step"].get<std::string>());
        }
        if (int x = 0, y = 0; std::sscanf(line.c_str(), "click %d %d", &x, &y) == 2)
            player.program->write_line(click(display, x, y) ? "clicked" : "not clicked");
        if (int x = 0, y = 0, w = 0, h = 0; std::sscanf(line.c_str(), "brightest %d %d %d %d", &x, &y, &w, &h) == 4)
            player.program->write_line("brightest " +
                                       std::to_string(brightest(display, users.home().path(), x, y, w, h)));
        if (line.starts_with("clipboard ")) {
            copied[line.substr(10)] = clipboard(display);
            player.program->write_line("read");
        }
        // "screenshot PATH #rrggbb": the window once its top-left pixel shows that colour.
        if (line.starts_with("screenshot ")) {
            const std::string what = line.substr(11);
            const size_t space = what.rfind(' ');
            const bool taken = space != std::string::npos &&
                               screenshot_of_frame(display, what.substr(0, space), what.substr(space + 1));
            player.program->write_line(taken ? "shot" : "no shot");
        }
        if (line == "done" && &player == &ana) bia.program->write_line("end");
    });
    ASSERT_TRUE(ana.done && bia.done) << story({&ana, &bia});
    ASSERT_FALSE(ana.steps.contains("failure") || bia.steps.contains("failure")) << story({&ana, &bia});

    // Film cards: covers of 96 px at 16:9 (72 px in the page dialog), a missing cover as the
    // diagonal from dream to midnight, a spoiler blurred until clicked, stars in desire.
    const json film = ana.steps["film"];
    EXPECT_EQ(film["cover"], json({{"width", 96}, {"height", 54}})) << film;
    EXPECT_EQ(film["none"], "linear-gradient(135deg, rgb(86, 92, 134), rgb(25, 29, 45))") << film;
    EXPECT_EQ(film["pageCover"], json({{"width", 72}, {"height", 41}})) << film;
    EXPECT_EQ(film["textBeside"], true) << film;
    EXPECT_EQ(film["stars"], "rgb(200, 164, 189)") << film;
    EXPECT_EQ(film["spoiler"], json({"blur(6px)", "none"})) << film;
    // Watchlist cards in columns of at least 220 px; a list's items 128 px each, sideways.
    EXPECT_GE(film["watchlistColumns"].size(), 2u) << film;
    for (const json& width : film["watchlistColumns"]) EXPECT_GE(width.get<double>(), 220) << film;
    EXPECT_EQ(film["listItems"], json({{"width", 128}, {"overflowX", "auto"}, {"sideways", true}})) << film;
    // Room below the items for the scrollbar, which the engine draws over the content.
    EXPECT_GE(film["listClearBelow"].get<double>(), 12) << film;
    // The favourites row: four equal columns.
    ASSERT_EQ(film["favColumns"].size(), 4u) << film;
    for (const json& width : film["favColumns"]) EXPECT_EQ(width, film["favColumns"][0]) << film;
    // A friend's row keeps its face apart from the name; the invitation card keeps its buttons on
    // the line of its text.
    EXPECT_GE(ana.steps["friendRow"]["gap"].get<double>(), 6) << ana.steps["friendRow"];
    EXPECT_EQ(ana.steps["friendRow"]["oneLineButton"], true) << ana.steps["friendRow"];
    EXPECT_EQ(ana.steps["inviteCard"], json({{"oneLine", true}})) << ana.steps["inviteCard"];

    // The rating input: ten invisible buttons of equal width lying exactly over the five stars;
    // a click on each half star records its value.
    const json rating = ana.steps["rating"];
    EXPECT_EQ(rating["buttons"], 10) << rating;
    EXPECT_EQ(rating["overStars"], true) << rating;
    EXPECT_EQ(rating["invisible"], true) << rating;
    EXPECT_EQ(rating["values"], json({"0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"})) << rating;

    // A notice raised while a dialog is open shows above it: its text keeps its light colour
    // (#ECEAF5, grey 235), which the dialog's backdrop would darken to about half.
    EXPECT_GE(ana.steps["noticeOverDialog"]["brightest"].get<int>(), 215) << ana.steps["noticeOverDialog"];
    // The chat keeps several lines in the smallest window.
    const json chat = ana.steps["chat720"];
    EXPECT_GE(chat["height"].get<double>(), 4 * chat["line"].get<double>()) << chat;
    // The chat shows its lines whole at both sizes.
    const json lines = ana.steps["chat"];
    ASSERT_EQ(lines.size(), 2u) << lines;
    for (const auto& [size, seen] : lines.items()) {
        EXPECT_GE(seen["lines"].get<int>(), 1) << size << " " << seen;
        EXPECT_EQ(seen["fits"], true) << size << " " << seen;
        EXPECT_EQ(seen["cut"], json::array()) << size << " " << seen;
    }
    // A user's page opens at its top, the banner in view, at both sizes.
    const json top = ana.steps["pageTop"];
    ASSERT_EQ(top.size(), 2u) << top;
    for (const auto& [size, seen] : top.items())
        EXPECT_EQ(seen, json({{"scrollTop", 0}, {"bannerShown", true}})) << size;
    // The room's panel cuts off none of its buttons and rows, as a member and as the host (with a
    // friend to invite), at both sizes.
    const json panel = ana.steps["panel"];
    ASSERT_EQ(panel.size(), 4u) << panel;
    for (const auto& [view, cut] : panel.items()) EXPECT_EQ(cut, json::array()) << view;
    // The check boxes are the page's own: an unchecked box dark as the fields (never the engine's
    // white square), a checked one filled with dream under its mark.
    const json boxes = ana.steps["checkBoxes"];
    EXPECT_EQ(boxes["count"], 3) << boxes;
    for (const json& grey : boxes["brightest"]) EXPECT_LE(grey.get<int>(), 128) << boxes;
    EXPECT_EQ(boxes["checked"], json({{"fill", "rgb(86, 92, 134)"}, {"mark", true}})) << boxes;
    // "Como foi?" and the crop editor show all they hold, their buttons whole, at both sizes.
    const json dialogs = ana.steps["dialogs"];
    EXPECT_EQ(dialogs.size(), 6u) << dialogs;
    for (const auto& [view, seen] : dialogs.items()) EXPECT_EQ(seen, json({{"fits", true}, {"buttons", true}})) << view;
    // Watching alone, the panel shows no heading over an empty block, nor buttons that would copy
    // the code or link of a room there is not.
    const json alone = ana.steps["alone"];
    ASSERT_EQ(alone.size(), 2u) << alone;
    for (const auto& [size, seen] : alone.items())
        EXPECT_EQ(seen, json({{"empty", json::array()}, {"copyButtons", json::array()}})) << size;
    // What floats over other content (the account menu, the dialogs, one stacked on another,
    // the invitation cards) paints a floor that keeps the text beneath from reading through,
    // whether or not the engine blurs the backdrop.
    const json floors = ana.steps["floors"];
    for (const char* name :
         {"me-menu", "entry-dialog", "profile-dialog", "delete-dialog", "crop-dialog", "invite-card"})
        EXPECT_TRUE(floors.contains(name)) << name << " " << floors;
    for (const auto& [name, alpha] : floors.items())
        EXPECT_GE(alpha.get<double>(), 0.8)
            << name << " (backdrop filter supported: " << ana.steps["backdropFilter"] << ")";
    // The page's own fonts are loaded and draw the text.
    EXPECT_EQ(ana.steps["fonts"], json({{"display", true}, {"interface", true}})) << ana.steps["fonts"];

    // Real clicks on the copy buttons put their text on the clipboard.
    const json copies = ana.steps["copies"];
    EXPECT_EQ(copies["copy-code"], "Código copiado") << copies;
    EXPECT_EQ(copied["copy-code"], ana.steps["roomCode"]);
    EXPECT_EQ(copies["copy-link"], "Link copiado") << copies;
    EXPECT_EQ(copied["copy-link"], ana.steps["inviteLink"]);
    EXPECT_EQ(copies["copy-friend-code"], "Código copiado") << copies;
    EXPECT_EQ(copied["copy-friend-code"], ana.steps["friendCode"]);

    // Every screen and dialog was drawn at both sizes.
    ASSERT_TRUE(ana.steps["snapshots"].is_array()) << story({&ana, &bia});
    for (const json& name : ana.steps["snapshots"]) {
        const std::string path = shots + "/" + name.get<std::string>() + ".png";
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    EXPECT_EQ(ana.steps["snapshots"].size(), 48u);

    EXPECT_EQ(ana.program->wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(bia.program->wait(Clock::now() + seconds(20)), 0);
}

}  // namespace
}  // namespace ruvo::testing
