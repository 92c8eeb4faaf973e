// Two members watch a streaming title together, each in the real program (ruvo-e2e) under Xvfb
// with a window manager, in a room of the real rooms server, each reaching the service's host
// names at a fake streaming site of their own (so that one member's network alone can hang).
// Ana browses the service, opens a title and the room is made from it; Bia joins by the invite
// link through her running program; then play, seek, pause from either side, a stall of Bia's
// player that the room waits for only so long, cinema mode and a page dialog over the streaming
// view, another title, chat both ways, and Bia leaving. Every judgement
// of playback is made from the videos' own positions as each streaming view reported them,
// never from the pages' model of the room. The members are played by watch-together-page.js.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/testing/streaming_site.h"
#include "shell/testing/two_users.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How far apart two members' videos may be once the room has put them in step. Playing, the
// streaming player is corrected by seeks only, once it is more than 0.4 s from the room, so two
// members may be 0.8 s apart, and a report is up to a quarter second old. Paused, every member is
// sent to the room's position once it is more than 0.25 s from it, so two may be 0.5 s apart.
constexpr double kPlayingBoundS = 1.05;
constexpr double kPausedBoundS = 0.55;
// Successive reports of a member that must all be in step, so that one passing sample proves nothing.
constexpr std::size_t kInStepReports = 4;
constexpr const char* kWatchId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kOtherId = "abcdefab-cdef-4abc-8def-abcdefabcdef";

// One report of a member's video: when it arrived (wall clock, ms) and what the video said.
// WebKit keeps readyState at 2 while a video runs after a seek: a position that ran on since the
// report before counts as playing too.
struct Sample {
    double wall = 0, t = 0;
    bool paused = true, seeking = false;
    int rs = 0;
    bool advanced = false;
    bool moving() const { return !paused && !seeking && (rs >= 3 || advanced); }
};

struct Member {
    explicit Member(std::string who) : name(std::move(who)) {}

    std::string name;
    std::map<std::string, std::string> env;
    std::optional<StreamingSite> site;
    std::optional<Child> program;
    std::vector<Sample> samples;
    // Each notice the page showed, with the arrival of the report before it.
    std::vector<std::pair<std::string, double>> notices;
    // Each stall ("stalled") or its end ("ready") that the page told the rooms server, with its time.
    std::vector<std::pair<double, std::string>> buffers;
    std::string url;
    std::map<int, json> answers;
    std::string trouble;
    bool ready = false;
    int next_id = 1;

    const Sample* last() const { return samples.empty() ? nullptr : &samples.back(); }
    // Where the video was at `wall`, from the report before it, moving on while it played.
    std::optional<double> position_at(double wall) const {
        const auto after = std::ranges::upper_bound(samples, wall, {}, &Sample::wall);
        if (after == samples.begin()) return std::nullopt;
        const Sample& s = *std::prev(after);
        if (wall - s.wall > 1000) return std::nullopt;
        return s.moving() ? s.t + (wall - s.wall) / 1000 : s.t;
    }
    bool moving_since(double wall, double seconds_on) const {
        const auto from = std::ranges::find_if(samples, [&](const Sample& s) { return s.wall > wall && s.moving(); });
        return from != samples.end() && last()->moving() && last()->t - from->t >= seconds_on;
    }
};

// The last few reports of `b` each within the bound of where `a`'s video was at that moment.
bool in_step(const Member& a, const Member& b) {
    if (b.samples.size() < kInStepReports) return false;
    return std::all_of(b.samples.end() - kInStepReports, b.samples.end(), [&](const Sample& s) {
        const auto there = a.position_at(s.wall);
        return there && std::abs(s.t - *there) <= kPlayingBoundS;
    });
}

class WatchTogether : public ::testing::Test {
protected:
    const TempDir ana_home, bia_home;
    Member ana{"Ana"}, bia{"Bia"};

    // Ana opens a title from the service's catalogue, the room is made from it and she pauses it;
    // Bia joins by the invite link through her running program and her video waits where Ana's is.
    void meet(TwoUsers& users) {
        for (auto [m, folder, user] : {std::tuple{&ana, &ana_home, "u1:Ana"}, std::tuple{&bia, &bia_home, "u2:Bia"}}) {
            m->site.emplace(RUVO_NODE, RUVO_STREAMING_SITE, folder->path(), RUVO_STREAMING_CLIP);
            ASSERT_FALSE(m->site->proxy().empty()) << m->site->log();
            m->env = users.environment(*folder, "watch-" + m->name, user);
            m->env["RUVO_E2E_PROXY"] = m->site->proxy();
            m->env["RUVO_E2E_SCRIPT"] = RUVO_WATCH_TOGETHER_PAGE_SCRIPT;
        }
        // Ana runs as an instance of her own; Bia's program is the one her invite link reaches.
        ana.env["RUVO_MULTI"] = "1";
        for (Member* m : {&ana, &bia}) m->program.emplace(users.command(), m->env, Input::held_open);
        ASSERT_TRUE(wait_for([&] { return ana.ready && bia.ready; })) << story();
        act(ana, {{"do", "home"}});
        act(bia, {{"do", "home"}});

        // Ana browses the service and opens a title; the room is made from it and plays it.
        ASSERT_TRUE(act(ana, {{"do", "browse"}}).is_string());
        const json made = act(ana, {{"do", "open-title"}, {"tile", kWatchId}});
        ASSERT_TRUE(made.contains("code")) << made;
        const std::string code = made["code"];
        EXPECT_NE(made["url"].get<std::string>().find(std::string("/video/watch/") + kWatchId), std::string::npos)
            << made;
        ASSERT_TRUE(wait_for([&] { return ana.moving_since(0, 1); })) << "the room plays the shared title\n" << story();
        act(ana, {{"do", "key"}, {"code", "Space"}});
        ASSERT_TRUE(wait_for([&] { return ana.last()->paused; })) << story();

        // Bia's invite link, started as the desktop would, goes to her running program.
        Child link = users.start_join_link(bia.env, code);
        wait_for([&] { return !link.running(); }, seconds(60));
        EXPECT_EQ(link.wait(Clock::now()), 0) << "the link's start hands it over and ends";
        EXPECT_EQ(act(bia, {{"do", "room"}, {"code", code}}).size(), 2u);

        // Her streaming view opens the same title, paused where Ana's is.
        ASSERT_TRUE(wait_for([&] {
            return bia.url == ana.url && bia.last() && bia.last()->paused && bia.last()->rs >= 2 &&
                   std::abs(bia.last()->t - ana.last()->t) <= kPausedBoundS;
        })) << story();
    }

    // The stalls that `m` told the rooms server of since `wall`.
    static long stalls_since(const Member& m, double wall) {
        return std::ranges::count_if(m.buffers,
                                     [&](const auto& b) { return b.first >= wall && b.second == "stalled"; });
    }

    bool told(const Member& m, std::string_view notice) const {
        return std::ranges::any_of(m.notices, [&](const auto& n) { return n.first.starts_with(notice); });
    }

    void read(Member& m, Clock::time_point deadline) {
        const auto line = m.program->read_line(deadline);
        if (!line || !line->starts_with("{")) return;
        const json j = json::parse(*line, nullptr, false);
        if (j.contains("s")) {
            const json& r = j["s"];
            Sample s{r[0].get<double>(), r[1].is_number() ? r[1].get<double>() : 0, r[2] == true, r[3] == true,
                     r[4].is_number() ? r[4].get<int>() : 0};
            if (const Sample* before = m.last()) s.advanced = s.t > before->t && !s.seeking && !before->seeking;
            m.samples.push_back(s);
        } else if (j.contains("url")) {
            m.url = j["url"].get<std::string>();
        } else if (j.contains("buffer")) {
            m.buffers.emplace_back(j["buffer"][0].get<double>(), j["buffer"][1].get<std::string>());
        } else if (j.contains("notice")) {
            m.notices.emplace_back(j["notice"].get<std::string>(), m.samples.empty() ? 0 : m.samples.back().wall);
        } else if (j.contains("done")) {
            m.answers[j["done"].get<int>()] = j["value"];
        } else if (j.contains("ready")) {
            m.ready = true;
        } else if (j.contains("failed")) {
            m.trouble = j["error"].get<std::string>();
        }
    }

    // Reads both programs until `test` holds; false after `limit` or when a member's script failed.
    bool wait_for(const std::function<bool()>& test, seconds limit = seconds(120)) {
        const auto end = Clock::now() + limit;
        while (!test()) {
            if (Clock::now() > end || !ana.trouble.empty() || !bia.trouble.empty()) return false;
            for (Member* m : {&ana, &bia}) read(*m, Clock::now() + milliseconds(20));
        }
        return true;
    }

    // One action of a member; its answer once the outcome showed.
    json act(Member& m, json action) {
        const int id = m.next_id++;
        action["id"] = id;
        m.program->write_line(action.dump());
        const bool answered = wait_for([&] { return m.answers.contains(id); });
        EXPECT_TRUE(answered) << m.name << " " << action.dump() << ": " << m.trouble << "\n" << story();
        return answered ? m.answers[id] : json();
    }

    void site_says(Member& m, const std::string& word, const std::string& answer) {
        ASSERT_EQ(m.site->tell(word).value_or(""), answer) << m.site->log();
    }

    // What each member's video did lately, for a failure's message.
    std::string story() {
        std::string out;
        for (Member* m : {&ana, &bia}) {
            out += m->name + ": " + std::to_string(m->samples.size()) + " reports, at " + m->url +
                   (m->trouble.empty() ? "" : ", trouble: " + m->trouble) + "\n ";
            const std::size_t from = m->samples.size() > 12 ? m->samples.size() - 12 : 0;
            for (std::size_t i = from; i < m->samples.size(); ++i) {
                const Sample& s = m->samples[i];
                out += " " + std::to_string(s.t).substr(0, std::to_string(s.t).find('.') + 3) + (s.paused ? "p" : "") +
                       (s.seeking ? "s" : "") + std::to_string(s.rs);
            }
            out += "\n  notices:";
            for (const auto& [text, at] : m->notices) out += " [" + text + "]";
            out += "\n";
        }
        return out;
    }
};

TEST_F(WatchTogether, TwoProgramsWatchATitleInStepThroughARoom) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/true);
    ASSERT_EQ(users.trouble(), "");

    meet(users);
    ASSERT_FALSE(HasFatalFailure());

    // Ana presses play in the overlay: Bia's video plays. A start stands still for a moment before
    // it runs, which is no stall: neither member tells the room to wait for it.
    const double play_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    ASSERT_TRUE(wait_for([&] { return bia.moving_since(play_at, 2) && ana.moving_since(play_at, 2); })) << story();
    EXPECT_EQ(stalls_since(ana, play_at) + stalls_since(bia, play_at), 0) << story();

    // Ana seeks to 120 s: Bia's video goes there and stays in step with Ana's.
    const double seek_at = act(ana, {{"do", "overlay-seek"}, {"to", 120}}).get<double>();
    ASSERT_TRUE(wait_for([&] {
        return bia.moving_since(seek_at, 1) && bia.last()->t >= 120 && in_step(ana, bia) && in_step(bia, ana);
    })) << story();
    EXPECT_LT(bia.last()->t, 120 + (bia.last()->wall - seek_at) / 1000 + kPlayingBoundS) << story();

    // Bia pauses: Ana's video pauses where hers does.
    act(bia, {{"do", "key"}, {"code", "Space"}});
    ASSERT_TRUE(wait_for([&] {
        return ana.last()->paused && bia.last()->paused && std::abs(ana.last()->t - bia.last()->t) <= kPausedBoundS;
    })) << story();
    EXPECT_GE(ana.last()->t, 120);

    // Bia's network hangs for media and her service page loads anew: her video has the title's
    // start and goes to the room's position, but no media comes for it.
    site_says(bia, "hold", "held");
    const double reload_at = act(bia, {{"do", "reload"}}).get<double>();
    ASSERT_TRUE(wait_for([&] {
        const Sample* s = bia.last();
        return s->wall > reload_at && !s->moving() && std::abs(s->t - ana.last()->t) <= kPausedBoundS;
    })) << story();
    // Ana plays: Bia's video stalls, the room waits for her, but only so long, and goes on
    // while she is still stalled.
    const double go_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    const auto waiting_notice = [&] {
        return std::ranges::find_if(ana.notices, [](const auto& n) { return n.first.starts_with("Carregando: Bia"); });
    };
    ASSERT_TRUE(wait_for([&] { return waiting_notice() != ana.notices.end(); }))
        << "Ana is told whom the room waits for\n"
        << story();
    const double waiting_from = std::max(go_at, waiting_notice()->second);
    ASSERT_TRUE(wait_for([&] { return ana.moving_since(waiting_from, 2); })) << "the room goes on without Bia\n"
                                                                             << story();
    EXPECT_TRUE(std::ranges::any_of(ana.samples, [&](const Sample& s) { return s.wall > waiting_from && s.paused; }))
        << "Ana's video waited\n"
        << story();
    EXPECT_FALSE(bia.last()->moving()) << "Bia's video was still stalled\n" << story();
    // Her media comes: her video catches up with the room.
    site_says(bia, "release", "released");
    ASSERT_TRUE(wait_for([&] { return bia.last()->moving() && in_step(ana, bia); })) << story();

    // Cinema mode from the overlay: the window fills the screen and the streaming view follows
    // the screen area there and back.
    const json cinema = act(ana, {{"do", "cinema"}, {"on", true}});
    ASSERT_TRUE(cinema.is_object());
    EXPECT_EQ(cinema["window"], json({1600, 1000})) << cinema;
    const json windowed = act(ana, {{"do", "cinema"}, {"on", false}});
    ASSERT_TRUE(windowed.is_object());
    EXPECT_LT(windowed["window"][0].get<int>(), 1600) << windowed;
    EXPECT_NE(windowed["screen"], cinema["screen"]) << windowed;

    // A page dialog over the title: the streaming view steps aside and comes back in place.
    EXPECT_EQ(act(ana, {{"do", "settings-dialog"}})["back"]["over"], true);

    // Ana changes the title, which the room takes as her player has it (paused at its start): Bia's
    // streaming view follows, over her screen area.
    const json other = act(ana, {{"do", "change-title"}, {"tile", kOtherId}});
    ASSERT_TRUE(other.is_string());
    ASSERT_TRUE(wait_for([&] {
        return bia.url == other && ana.url == other && ana.last()->paused && bia.last()->paused &&
               std::abs(ana.last()->t - bia.last()->t) <= kPausedBoundS;
    })) << story();
    EXPECT_EQ(act(bia, {{"do", "placed"}})["over"], true);

    // Chat both ways.
    act(ana, {{"do", "chat"}, {"text", "assistindo juntas!"}});
    act(bia, {{"do", "heard"}, {"text", "assistindo juntas!"}});
    act(bia, {{"do", "chat"}, {"text", "voltei, cadê a pipoca"}});
    act(ana, {{"do", "heard"}, {"text", "voltei, cadê a pipoca"}});

    // Bia leaves while the title plays, and Ana sees her go; Bia's streaming view, hidden behind
    // her home screen, stops playing where she left it.
    const double again_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    ASSERT_TRUE(wait_for([&] { return bia.moving_since(again_at, 1); })) << story();
    act(bia, {{"do", "leave"}});
    EXPECT_EQ(act(ana, {{"do", "people"}, {"count", 1}}).size(), 1u);
    const double left_at = bia.last()->wall;
    EXPECT_TRUE(wait_for([&] { return bia.last()->wall > left_at + 1500 && bia.last()->paused; }, seconds(30)))
        << "Bia's title plays on behind her home screen\n"
        << story();

    for (Member* m : {&ana, &bia}) {
        m->program->write_line(json({{"id", 0}, {"do", "quit"}}).dump());
        EXPECT_EQ(m->program->wait(Clock::now() + seconds(30)), 0) << m->name << "\n" << m->program->stderr_text();
    }
}

// Bia's service ignores its play/pause button and undoes every bare pause of its video, as the
// service's page does, and the room pauses: her page asks a few times, then the room waits for
// her, instead of a fight of thousands of play and pause events and reports in ten seconds that
// the rooms server throttled and closed.
TEST_F(WatchTogether, AServiceThatRefusesPausesEndsTheFightInAFewTriesAndTheRoomStaysPaused) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/true);
    ASSERT_EQ(users.trouble(), "");
    meet(users);
    ASSERT_FALSE(HasFatalFailure());
    const double play_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    ASSERT_TRUE(wait_for([&] { return ana.moving_since(play_at, 1) && bia.moving_since(play_at, 1); })) << story();

    act(bia, {{"do", "refuse-pauses"}});
    const json before = act(bia, {{"do", "counts"}});
    const double pause_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    // Ten seconds of the room paused, by the members' own reports.
    constexpr double kFightMs = 10000;
    ASSERT_TRUE(wait_for([&] {
        return ana.last()->wall >= pause_at + kFightMs && bia.last()->wall >= pause_at + kFightMs;
    })) << story();
    const json after = act(bia, {{"do", "counts"}});
    const auto sum = [](const json& counts) {
        int n = 0;
        for (const auto& [kind, count] : counts.items()) n += count.get<int>();
        return n;
    };
    const int events = sum(after["events"]) - sum(before["events"]);
    const int frames = sum(after["sent"]) - sum(before["sent"]);
    std::cout << "a refused pause: " << events << " play and pause events and " << frames
              << " frames to the rooms server from Bia in " << (bia.last()->wall - pause_at) / 1000
              << " s: " << before.dump() << " -> " << after.dump() << "\n";
    // Each of the sync client's few asks gives the bridge's few tries, each a pause and its undoing.
    EXPECT_LE(events, 40) << story();
    EXPECT_LE(frames, 20) << story();
    EXPECT_EQ(after["sent"].value("hello", 0), before["sent"].value("hello", 0)) << "Bia connected anew\n" << story();
    for (const Member* m : {&ana, &bia}) {
        EXPECT_FALSE(told(*m, "Muitas mensagens")) << m->name << "\n" << story();
        EXPECT_FALSE(told(*m, "Reconectando")) << m->name << "\n" << story();
    }
    // The room stayed paused: Ana's video never played on while Bia's would not stop.
    const auto settled =
        std::ranges::find_if(ana.samples, [&](const Sample& s) { return s.wall > pause_at && s.paused; });
    ASSERT_NE(settled, ana.samples.end()) << story();
    EXPECT_TRUE(std::all_of(settled, ana.samples.end(), [](const Sample& s) { return s.paused; })) << story();

    // The room plays again: both videos run, in step.
    const double again_at = act(ana, {{"do", "key"}, {"code", "Space"}}).get<double>();
    ASSERT_TRUE(wait_for([&] {
        return ana.moving_since(again_at, 1) && bia.moving_since(again_at, 1) && in_step(ana, bia) && in_step(bia, ana);
    })) << story();

    for (Member* m : {&ana, &bia}) {
        m->program->write_line(json({{"id", 0}, {"do", "quit"}}).dump());
        EXPECT_EQ(m->program->wait(Clock::now() + seconds(30)), 0) << m->name << "\n" << m->program->stderr_text();
    }
}

// Intents in quick succession, as an impatient member gives them while the room plays: after
// the burst every member's streaming view still reports, both videos show the same room state,
// and the next intent moves both.
TEST_F(WatchTogether, AfterABurstOfFastIntentsEveryMemberReportsAndFollowsTheRoom) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/true);
    ASSERT_EQ(users.trouble(), "");
    meet(users);
    ASSERT_FALSE(HasFatalFailure());

    struct Burst {
        const char* what;
        json steps;
        int gap_ms;
        json bia_steps = json();
    };
    const Burst bursts[] = {
        {"both at once, to the end and back",
         {"toggle", 599.5, "toggle", 0, "toggle", 598, "toggle", 1, "toggle", 600, "toggle", 300},
         250,
         {599, "toggle", 2, "toggle", 599.9, 3, 597, "toggle", 0, 599}},
        {"play, pause and seek in turn, a quarter second apart",
         {"toggle", "toggle", 200, "toggle", "toggle", 60, "toggle", "toggle", 300, "toggle", "toggle", 150},
         250},
        {"seeks while playing, 0.6 s apart", {240, 30, 380, 110, 500, 20, 330, 70, 450, 180}, 600},
    };
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.what);
        if (ana.last()->paused) act(ana, {{"do", "key"}, {"code", "Space"}});
        ASSERT_TRUE(wait_for([&] { return ana.last()->moving() && bia.last()->moving(); })) << story();

        int bia_id = 0;
        if (!burst.bia_steps.is_null()) {
            bia_id = bia.next_id++;
            bia.program->write_line(
                json({{"id", bia_id}, {"do", "burst"}, {"steps", burst.bia_steps}, {"gapMs", burst.gap_ms}}).dump());
        }
        const json span = act(ana, {{"do", "burst"}, {"steps", burst.steps}, {"gapMs", burst.gap_ms}});
        ASSERT_TRUE(span.is_array()) << span;
        double end = span[1].get<double>();
        if (bia_id) {
            ASSERT_TRUE(wait_for([&] { return bia.answers.contains(bia_id); })) << story();
            end = std::max(end, bia.answers[bia_id][1].get<double>());
        }
        // What the pages heard and what the videos say, for a failure's message.
        const auto details = [&] {
            return story() + act(ana, {{"do", "got"}}).dump(1) + act(bia, {{"do", "got"}}).dump(1) + "\n" +
                   act(ana, {{"do", "video"}}).dump() + "\n" + act(bia, {{"do", "video"}}).dump();
        };

        // Both views report well after the burst, and both videos show the room's last state.
        const auto agree = [&] {
            const Sample *a = ana.last(), *b = bia.last();
            if (a->wall < end + 3000 || b->wall < end + 3000) return false;
            if (a->paused && b->paused) return std::abs(a->t - b->t) <= kPausedBoundS;
            return a->moving() && b->moving() && in_step(ana, bia) && in_step(bia, ana);
        };
        ASSERT_TRUE(wait_for(agree)) << "after " << burst.what << "\n" << details();

        // A seek from the middle of the burst's outcome, which may have run into the end of the
        // title: both videos go there, in the room's state.
        constexpr double kBackTo = 150;
        const double back_at = act(bia, {{"do", "overlay-seek"}, {"to", kBackTo}}).get<double>();
        ASSERT_TRUE(wait_for([&] {
            const Sample *a = ana.last(), *b = bia.last();
            if (a->wall < back_at + 1000 || b->wall < back_at + 1000) return false;
            if (a->paused && b->paused)
                return std::abs(a->t - kBackTo) <= kPausedBoundS && std::abs(b->t - kBackTo) <= kPausedBoundS;
            const auto there = [&](const Sample* s) {
                return s->moving() && s->t >= kBackTo && s->t <= kBackTo + (s->wall - back_at) / 1000 + kPlayingBoundS;
            };
            return there(a) && there(b) && in_step(ana, bia) && in_step(bia, ana);
        })) << details();

        // The next intent moves both.
        const bool was_paused = ana.last()->paused;
        const double next_at = act(bia, {{"do", "key"}, {"code", "Space"}}).get<double>();
        ASSERT_TRUE(wait_for([&] {
            const Sample *a = ana.last(), *b = bia.last();
            return a->wall > next_at && b->wall > next_at && a->paused != was_paused && b->paused != was_paused;
        })) << details();
    }

    for (Member* m : {&ana, &bia}) {
        m->program->write_line(json({{"id", 0}, {"do", "quit"}}).dump());
        EXPECT_EQ(m->program->wait(Clock::now() + seconds(30)), 0) << m->name << "\n" << m->program->stderr_text();
    }
}

}  // namespace
}  // namespace ruvo::testing
