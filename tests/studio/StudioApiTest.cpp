// The studio's API over the plain request struct: who is refused, what each
// handler answers and what reaches FILE, with a host that applies commands at
// once on a real document, as the frame loop does between two frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/MusicAnalysis.h"
#include "studio/StudioApi.h"
#include "studio/StudioDocument.h"
#include "studio/StudioFile.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint16_t Port = 8123;
const std::string Token = "00112233445566778899aabbccddeeff";
const std::string Text =
    "# a show\n"
    "track back.x\n"
    "  0   1    linear   # start\n"
    "  40  3    step\n"
    "mark 0:02 verse\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class TestHost : public StudioHost {
 public:
  explicit TestHost(const fs::path& path) : document(path.string()) {
    info.file = "show.tracks";
    info.controls = {{7, "plane C in, vorn.gif"}};
    std::vector<TrackTextError> errors;
    EXPECT_TRUE(document.TakeFileText(ReadFile(path), errors));
    Publish();
  }
  std::shared_ptr<const StudioView> View() const override { return view; }
  StudioState State() const override { return state; }
  StudioResult Run(StudioCommand command) override {
    ++commands;
    StudioResult result;
    if (const TransportCommand* t = std::get_if<TransportCommand>(&command)) {
      if (t->seek) state.row = *t->seek;
      if (t->play) state.paused = !*t->play;
      if (t->setLoop) state.loop = t->loop;
      return {200, StateJson(state)};
    }
    if (const EditCommand* edit = std::get_if<EditCommand>(&command)) result = document.Edit(*edit, info);
    if (std::holds_alternative<UndoCommand>(command)) result = document.Undo(info);
    if (std::holds_alternative<RedoCommand>(command)) result = document.Redo(info);
    Publish();
    return result;
  }
  void Publish() {
    auto next = std::make_shared<StudioView>();
    next->version = document.Version();
    next->showJson = std::make_shared<const std::string>(document.ShowJson(info));
    next->tracks = std::make_shared<const std::vector<TrackSource>>(document.Model().Tracks());
    next->errors = document.FileErrors();
    next->tempos = document.Model().Tempos();
    next->musicSeconds = musicSeconds;
    view = next;
    state.version = document.Version();
  }

  StudioDocument document;
  StudioShowInfo info;
  std::optional<double> musicSeconds;
  std::shared_ptr<const StudioView> view;
  StudioState state;
  int commands = 0;
};

class StudioApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("studio-api-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = dir_ / "show.tracks";
    std::ofstream(path_, std::ios::binary) << Text;
    host_ = std::make_unique<TestHost>(path_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  StudioRequest Request(std::string method, std::string target, std::string body = {}) const {
    return {std::move(method), std::move(target),
            {{"Host", "127.0.0.1:" + std::to_string(Port)}, {"Authorization", "Bearer " + Token}},
            std::move(body)};
  }
  StudioResponse Send(const StudioRequest& request) {
    return HandleStudioRequest(request, {Port, Token}, *host_, music_.get());
  }
  StudioResponse Post(const std::string& target, const std::string& body) { return Send(Request("POST", target, body)); }
  StudioResponse Get(const std::string& target) { return Send(Request("GET", target)); }
  json Edit(const json& ops, int expected = 200) {
    const StudioResponse r = Post("/api/edit", json{{"version", host_->document.Version()}, {"ops", ops}}.dump());
    EXPECT_EQ(r.status, expected) << r.body;
    return json::parse(r.body);
  }

  fs::path dir_, path_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<MusicAnalysis> music_;  // none: nothing reads the music
};

// Every request that must change nothing: the file stays byte for byte and no
// command reaches the frame loop.
TEST_F(StudioApiTest, RefusalsChangeNothing) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string host = "127.0.0.1:" + std::to_string(Port);
  const std::string auth = "Bearer " + Token;
  const std::string edit = R"({"version":2,"ops":[{"track":"back.x","row":80,"value":5}]})";
  struct Case {
    const char* what;
    Headers headers;
    std::string method, target, body;
    int status;
    bool judgedByTheDocument = false;  // the frame loop's answer, not the API's
  };
  const Case cases[] = {
      {"no Host", {{"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"a foreign Host", {{"Host", "evil.example:8123"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"a rebound name", {{"Host", "127.0.0.1.evil.example:8123"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"another port", {{"Host", "127.0.0.1:8124"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"two Hosts", {{"Host", host}, {"host", "evil.example"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"a foreign Origin", {{"Host", host}, {"Origin", "http://evil.example"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"a null Origin", {{"Host", host}, {"Origin", "null"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"https Origin", {{"Host", host}, {"Origin", "https://127.0.0.1:8123"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"Origin of another port", {{"Host", host}, {"Origin", "http://localhost:9"}, {"Authorization", auth}}, "POST", "/api/edit", edit, 403},
      {"no token", {{"Host", host}}, "POST", "/api/edit", edit, 403},
      {"a wrong token", {{"Host", host}, {"Authorization", "Bearer 00112233445566778899aabbccddeefe"}}, "POST", "/api/edit", edit, 403},
      {"a token cut short", {{"Host", host}, {"Authorization", auth.substr(0, auth.size() - 1)}}, "POST", "/api/edit", edit, 403},
      {"the token as Basic", {{"Host", host}, {"Authorization", "Basic " + Token}}, "POST", "/api/edit", edit, 403},
      {"the token in the query", {{"Host", host}}, "POST", "/api/edit?token=" + Token, edit, 403},
      {"events without a token", {{"Host", host}}, "GET", "/api/events?token=", "", 403},
      {"a body over 1 MiB", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       edit + std::string(MostStudioBodyBytes, ' '), 413},
      {"malformed JSON", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit", "{\"version\":2,", 400},
      {"not an object", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit", "[1,2]", 400},
      {"an unknown track", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"../../etc/passwd","row":0,"value":1}]})", 400},
      {"a value beyond float", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":0,"value":1e39}]})", 400},
      {"an infinite value", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":0,"value":1e999}]})", 400},
      {"a fractional row", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":0.5,"value":1}]})", 400},
      {"a misspelt field", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":0,"vaule":1}]})", 400},
      {"a kind out of range", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":0,"kind":128}]})", 400},
      {"a later op refused", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"track":"back.x","row":80,"value":5},{"track":"back.x","row":7,"delete":true}]})", 400, true},
      {"no version", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit", R"({"ops":[]})", 400},
      {"a stale version", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":1,"ops":[{"track":"back.x","row":80,"value":5}]})", 409, true},
      {"a mark that is not there", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/edit",
       R"({"version":2,"ops":[{"mark":{"row":41,"delete":true}}]})", 400, true},
      {"nothing to redo", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/redo", "", 409, true},
      {"a GET that changes", {{"Host", host}, {"Authorization", auth}}, "GET", "/api/edit", edit, 405},
      {"no such API", {{"Host", host}, {"Authorization", auth}}, "POST", "/api/save", edit, 404},
      {"a file by name", {{"Host", host}}, "GET", "/page/../show.tracks", "", 404},
  };
  for (const Case& c : cases) {
    const int commandsBefore = host_->commands;
    const StudioResponse r = Send({c.method, c.target, c.headers, c.body});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_TRUE(json::parse(r.body).contains("error")) << c.what << ": " << r.body;
    if (!c.judgedByTheDocument) {
      EXPECT_EQ(host_->commands, commandsBefore) << c.what << " reached the frame loop";
    }
    EXPECT_EQ(ReadFile(path_), Text) << c.what << " changed the file";
  }
}

TEST_F(StudioApiTest, TheStudiosOwnPagesAndToolsAreLetIn) {
  const std::string own = "localhost:" + std::to_string(Port);
  const StudioResponse fromPage = Send({"GET", "/api/state",
                                        {{"HOST", own}, {"Origin", "http://" + own}, {"authorization", "bearer " + Token}},
                                        ""});
  EXPECT_EQ(fromPage.status, 200) << fromPage.body;
  const StudioResponse events = Send({"GET", "/api/events?token=" + Token, {{"Host", own}}, ""});
  EXPECT_EQ(events.status, 200) << events.body;
  EXPECT_TRUE(events.eventStream);
  // The page's files need no token: it reaches the page in the address's fragment.
  const StudioResponse page = Send({"GET", "/", {{"Host", own}}, ""});
  EXPECT_NE(page.status, 403);
}

TEST_F(StudioApiTest, AnEditReachesTheFileAndUndoGivesBackItsBytes) {
  const uint64_t start = host_->document.Version();
  json show = Edit({{{"track", "back.x"}, {"row", 20}, {"value", 0.1}}, {{"track", "scroll.y"}, {"row", 0}, {"value", 2}}});
  EXPECT_EQ(show["version"], start + 1);
  EXPECT_EQ(show["change"], "edit");
  const std::string written = ReadFile(path_);
  EXPECT_NE(written.find("  20  0.1  linear\n"), std::string::npos) << written;
  EXPECT_NE(written.find("track scroll.y\n"), std::string::npos) << written;
  // 0.1 as the page reads it back, not the float's 0.10000000149011612.
  EXPECT_NE(Get("/api/show").body.find(R"({"kind":"linear","row":20,"value":0.1})"), std::string::npos);

  EXPECT_EQ(Post("/api/undo", "").status, 200);
  EXPECT_EQ(ReadFile(path_), Text);
  EXPECT_EQ(Post("/api/redo", "").status, 200);
  EXPECT_EQ(ReadFile(path_), written);
  // An edit made on the show before the undo and redo is stale now.
  const StudioResponse stale = Post("/api/edit", json{{"version", start + 1}, {"ops", json::array()}}.dump());
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(json::parse(stale.body)["version"], start + 3) << "a stale edit's answer carries the current show";
}

TEST_F(StudioApiTest, TheShowNamesEveryTrackKindTempoMarkAndControl) {
  Edit({{{"track", "back.x"}, {"row", 60}, {"value", -2}, {"kind", 9}},
        {{"tempo", {{{"bpm", 120}, {"at", 0}}, {{"bpm", 128.5}, {"at", 400}}}}}});
  const json show = json::parse(Get("/api/show").body);
  ASSERT_EQ(show["tracks"].size(), 14u);
  EXPECT_EQ(show["tracks"][0]["name"], "back.x") << "the text's tracks come first";
  EXPECT_EQ(show["tracks"][0]["keys"][2], (json{{"row", 60}, {"value", -2.0}, {"kind", 9}}));
  EXPECT_EQ(show["tracks"][0]["keys"][1]["kind"], "step");
  EXPECT_EQ(show["tempo"], (json::array({{{"bpm", 120.0}, {"at", 0.0}}, {{"bpm", 128.5}, {"at", 400.0}}})));
  EXPECT_EQ(show["marks"], (json::array({{{"row", 40.0}, {"name", "verse"}}})));
  EXPECT_EQ(show["controls"][0]["code"], 7);
  EXPECT_TRUE(show["endRow"].is_null() && show["musicSeconds"].is_null());
  EXPECT_EQ(show["rowsPerSecond"], 20.0);
}

TEST_F(StudioApiTest, MarksAreAddedAndRemovedByRow) {
  Edit({{{"mark", {{"row", 100}, {"name", "chorus"}}}}});
  EXPECT_NE(ReadFile(path_).find("chorus"), std::string::npos);
  Edit({{{"mark", {{"row", 40}, {"delete", true}}}}});
  EXPECT_EQ(ReadFile(path_).find("verse"), std::string::npos);
  Edit({{{"shift", {{"from", 10}, {"by", 5}}}}});
  EXPECT_NE(ReadFile(path_).find("  45  3    step"), std::string::npos) << ReadFile(path_);
}

TEST_F(StudioApiTest, BeatsComeFromTheTempoLinesUpToTheMusicsEnd) {
  EXPECT_EQ(Get("/api/beats").status, 404) << "without music";
  host_->musicSeconds = 3.0;
  Edit({{{"tempo", {{{"bpm", 120}, {"at", 10}}, {{"bpm", 60}, {"at", 30}}}}}});
  const json beats = json::parse(Get("/api/beats").body);
  EXPECT_EQ(beats["bpm"], 120.0);
  EXPECT_EQ(beats["beats"], (json::array({0.5, 1.0, 1.5, 2.5})));
  EXPECT_EQ(beats["detected"], false);
}

// Findings of a reading still under way, one that failed, and one done over
// 2.5 s of music at 10 blocks a second whose block b peaks at -b/100 and b/100.
MusicFindings Findings(MusicStep step) {
  MusicFindings findings;
  findings.peaksStep = findings.beatsStep = step;
  if (step == MusicStep::Failed) findings.peaksWhy = findings.beatsWhy = "the music cannot be decoded: no frames";
  if (step != MusicStep::Done) return findings;
  auto summary = std::make_shared<MusicPeakSummary>();
  summary->rate = long(MusicPeakBlockFrames) * 10;
  for (int b = 0; b < 25; ++b) summary->blocks.push_back({-b / 100.0f, b / 100.0f});
  summary->frames = 25 * MusicPeakBlockFrames;
  findings.peaks = summary;
  findings.grid = {119.996, 0.0104, 0.9};
  return findings;
}

TEST_F(StudioApiTest, WaveformAnswersFromTheSummaryAndRefusesBadStretches) {
  struct Case {
    const char* what;
    bool music;
    std::optional<MusicStep> step;  // nothing: no reader at all
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"no music in the show", false, MusicStep::Done, "/api/waveform?from=0&to=1&columns=4", 404},
      {"no 'from'", true, MusicStep::Done, "/api/waveform?to=1&columns=4", 400},
      {"'from' not a number", true, MusicStep::Done, "/api/waveform?from=x&to=1&columns=4", 400},
      {"'from' NaN", true, MusicStep::Done, "/api/waveform?from=nan&to=1&columns=4", 400},
      {"'to' infinite", true, MusicStep::Done, "/api/waveform?from=0&to=inf&columns=4", 400},
      {"'to' beyond a double", true, MusicStep::Done, "/api/waveform?from=0&to=1e999&columns=4", 400},
      {"an empty stretch", true, MusicStep::Done, "/api/waveform?from=2&to=2&columns=4", 400},
      {"a stretch backwards", true, MusicStep::Done, "/api/waveform?from=2&to=1&columns=4", 400},
      {"no columns", true, MusicStep::Done, "/api/waveform?from=0&to=1&columns=0", 400},
      {"negative columns", true, MusicStep::Done, "/api/waveform?from=0&to=1&columns=-3", 400},
      {"a fraction of a column", true, MusicStep::Done, "/api/waveform?from=0&to=1&columns=1.5", 400},
      {"more columns than any screen", true, MusicStep::Done, "/api/waveform?from=0&to=1&columns=10001", 400},
      {"nothing reads the music", true, std::nullopt, "/api/waveform?from=0&to=1&columns=4", 404},
      {"music that cannot be decoded", true, MusicStep::Failed, "/api/waveform?from=0&to=1&columns=4", 404},
      {"still reading", true, MusicStep::Working, "/api/waveform?from=0&to=1&columns=4", 503},
      {"the most columns", true, MusicStep::Done, "/api/waveform?from=0&to=1&columns=10000", 200},
      {"far beyond the music", true, MusicStep::Done, "/api/waveform?from=-1e300&to=1e300&columns=3", 200},
      {"a stretch longer than a double", true, MusicStep::Done, "/api/waveform?from=-1e308&to=1e308&columns=2", 200},
  };
  for (const Case& c : cases) {
    host_->musicSeconds = c.music ? std::optional<double>(2.5) : std::nullopt;
    host_->Publish();
    music_ = c.step ? std::make_unique<MusicAnalysis>(Findings(*c.step)) : nullptr;
    const StudioResponse r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    const json body = json::parse(r.body);
    if (c.status != 200) {
      EXPECT_TRUE(body.contains("error")) << c.what;
      const bool retry = !r.headers.empty() && r.headers[0] == std::make_pair(std::string("Retry-After"), std::string("1"));
      EXPECT_EQ(retry, c.status == 503) << c.what << ": only a reading under way is worth asking again";
    }
  }
  const json far = json::parse(Get("/api/waveform?from=-1e300&to=1e300&columns=3").body)["peaks"];
  EXPECT_EQ(far, (json::array({{0, 0}, {-0.24, 0.24}, {0, 0}}))) << "the middle column holds all the music";
  const json widest = json::parse(Get("/api/waveform?from=-1e308&to=1e308&columns=2").body)["peaks"];
  EXPECT_EQ(widest, (json::array({{0, 0}, {-0.24, 0.24}}))) << "the second column holds all the music";
  music_ = std::make_unique<MusicAnalysis>(Findings(MusicStep::Failed));
  EXPECT_NE(Get("/api/waveform?from=0&to=1&columns=4").body.find("no frames"), std::string::npos)
      << "the decoder's reason reaches the page";
}

TEST(MusicPeaksTest, ColumnsTakeTheExtremesOfTheBlocksTheyOverlap) {
  const std::shared_ptr<const MusicPeakSummary> summary = Findings(MusicStep::Done).peaks;
  struct Case {
    const char* what;
    double from, to;
    int columns, column;
    float min, max;
  };
  const Case cases[] = {
      {"a column per block", 0.0, 2.5, 25, 7, -0.07f, 0.07f},
      {"five blocks to a column", 0.0, 2.5, 5, 1, -0.09f, 0.09f},
      {"a column narrower than a block shows its block", 0.71, 0.72, 1, 0, -0.07f, 0.07f},
      {"a column on a block's edge takes only the block after it", 0.5, 0.6, 1, 0, -0.05f, 0.05f},
      {"before the music: silence", -2.0, -1.0, 4, 3, 0.0f, 0.0f},
      {"after the music: silence", 10.0, 11.0, 2, 1, 0.0f, 0.0f},
      {"straddling the end: the last block", 2.35, 2.65, 3, 0, -0.24f, 0.24f},
      {"straddling the end: then silence", 2.35, 2.65, 3, 2, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const std::vector<MusicPeak> peaks = PeaksBetween(*summary, c.from, c.to, c.columns);
    ASSERT_EQ(peaks.size(), std::size_t(c.columns)) << c.what;
    EXPECT_FLOAT_EQ(peaks[c.column].min, c.min) << c.what;
    EXPECT_FLOAT_EQ(peaks[c.column].max, c.max) << c.what;
  }
  // The mono mix is the mean of the channels: a left and right in opposite
  // phase cancel, and a block's last frame counts as much as its first.
  MusicPeakSummary stereo;
  stereo.rate = 44100;
  std::vector<float> frames(2 * (MusicPeakBlockFrames + 1), 0.0f);
  frames[0] = 1.0f, frames[1] = -1.0f;
  frames[2 * (MusicPeakBlockFrames - 1)] = 0.5f, frames[2 * (MusicPeakBlockFrames - 1) + 1] = 0.3f;
  frames[2 * MusicPeakBlockFrames] = -0.25f;
  stereo.Add(frames.data(), MusicPeakBlockFrames + 1, 2);
  ASSERT_EQ(stereo.blocks.size(), 2u);
  EXPECT_FLOAT_EQ(stereo.blocks[0].min, 0.0f);
  EXPECT_FLOAT_EQ(stereo.blocks[0].max, 0.4f);
  EXPECT_FLOAT_EQ(stereo.blocks[1].min, -0.125f);
  EXPECT_EQ(stereo.frames, MusicPeakBlockFrames + 1);
}

// The text's tempo lines are the show maker's word; the grid found in the
// music lays the beats only where the text has none, and is offered anyway.
TEST_F(StudioApiTest, BeatsFromTheTextWinOverTheFoundOnes) {
  struct Case {
    const char* what;
    bool tempoLine;
    MusicStep step;
    int status;
    bool detected;
    json bpm, firstBeats, detectedTempo;
  };
  const json found = {{"bpm", 120.0}, {"at", 0.2}};
  const Case cases[] = {
      {"found, no tempo line", false, MusicStep::Done, 200, true, 120.0, {0.01, 0.51}, found},
      {"still finding, no tempo line", false, MusicStep::Working, 503, false, nullptr, nullptr, nullptr},
      {"nothing found, no tempo line", false, MusicStep::Failed, 200, false, nullptr, json::array(), nullptr},
      {"found, and a tempo line", true, MusicStep::Done, 200, false, 100.0, {0.5, 1.1}, found},
      {"still finding, and a tempo line", true, MusicStep::Working, 200, false, 100.0, {0.5, 1.1}, nullptr},
  };
  host_->musicSeconds = 3.0;
  Edit({{{"tempo", json::array()}}});
  for (const Case& c : cases) {
    if (c.tempoLine != !host_->view->tempos.empty()) {
      Edit({{{"tempo", c.tempoLine ? json{{{"bpm", 100}, {"at", 10}}} : json::array()}}});
    }
    music_ = std::make_unique<MusicAnalysis>(Findings(c.step));
    const StudioResponse r = Get("/api/beats");
    ASSERT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.status != 200) continue;
    const json beats = json::parse(r.body);
    EXPECT_EQ(beats["detected"], c.detected) << c.what;
    EXPECT_EQ(beats["bpm"], c.bpm) << c.what;
    ASSERT_EQ(beats["beats"].size() >= 2, c.firstBeats.size() == 2) << c.what << ": " << r.body;
    for (std::size_t i = 0; i < c.firstBeats.size(); ++i) {
      EXPECT_NEAR(beats["beats"][i].get<double>(), c.firstBeats[i].get<double>(), 1e-9) << c.what;
    }
    EXPECT_EQ(beats["detectedTempo"].is_null(), c.detectedTempo.is_null()) << c.what;
    if (!c.detectedTempo.is_null()) {
      EXPECT_EQ(beats["detectedTempo"]["bpm"], c.detectedTempo["bpm"]) << c.what << ": rounded as a tempo line";
      EXPECT_NEAR(beats["detectedTempo"]["at"].get<double>(), 0.2, 1e-9) << c.what << ": a row, as the show's tempo";
    }
    if (c.step == MusicStep::Failed) {
      EXPECT_NE(beats.value("reason", ""), "") << c.what;
    }
  }
}

// The music read for real by the platform's decoder: a file cut off mid-frame
// and followed by junk shows the waveform of what decodes; a file that is no
// music, or none at all, says why. The reading is left while it still looks
// for beats, which must not keep the test waiting.
TEST(MusicAnalysisTest, WhatDecodesIsSummedUpAndTheRestSaysWhy) {
  const fs::path dir = fs::temp_directory_path() / ("studio-music-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string music = ReadFile(std::string(DEMO_SOURCE_DIR) + "/res/Quelf - Tavoy Rip.mp3");
  ASSERT_GT(music.size(), 400000u);
  // 192 kbit/s: 24,000 bytes a second.
  std::ofstream(dir / "cut.mp3", std::ios::binary) << music.substr(0, 320017) << std::string(4096, '\x55');
  std::ofstream(dir / "text.mp3", std::ios::binary) << std::string(20000, 'x');
  struct Case {
    const char* what;
    const char* name;
    MusicStep step;
    double seconds;
  };
  const Case cases[] = {
      {"a file cut off mid-frame", "cut.mp3", MusicStep::Done, 13.33},
      {"a text, not music", "text.mp3", MusicStep::Failed, 0.0},
      {"no file", "missing.mp3", MusicStep::Failed, 0.0},
  };
  for (const Case& c : cases) {
    MusicAnalysis analysis;
    analysis.Start((dir / c.name).string());
    MusicFindings findings = analysis.Findings();
    for (auto start = std::chrono::steady_clock::now();
         findings.peaksStep == MusicStep::Working && std::chrono::steady_clock::now() - start < std::chrono::seconds(120);
         findings = analysis.Findings()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(findings.peaksStep, c.step) << c.what << ": " << findings.peaksWhy;
    if (c.step == MusicStep::Failed) {
      EXPECT_NE(findings.peaksWhy, "") << c.what;
      EXPECT_EQ(findings.beatsStep, MusicStep::Failed) << c.what;
      continue;
    }
    const MusicPeakSummary& summary = *findings.peaks;
    EXPECT_NEAR(double(summary.frames) / double(summary.rate), c.seconds, 0.5) << c.what;
    float lowest = 0.0f, highest = 0.0f;
    for (const MusicPeak& peak : summary.blocks) {
      ASSERT_LE(peak.min, peak.max);
      lowest = std::min(lowest, peak.min);
      highest = std::max(highest, peak.max);
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_GT(highest - lowest, 0.2f) << c.what << ": music, not silence";
  }
  fs::remove_all(dir);
}

TEST_F(StudioApiTest, CurvesAreTheDemosOwnEvaluation) {
  const json values = json::parse(Get("/api/curve?track=back.x&from=0&to=50&step=10").body)["values"];
  // Linear from 1 at row 0 to 3 at row 40, where a step key holds on.
  EXPECT_EQ(values, (json::array({1.0, 1.5, 2.0, 2.5, 3.0, 3.0})));
  EXPECT_EQ(json::parse(Get("/api/curve?track=back.y&from=0&to=1").body)["values"], (json::array({0.0, 0.0})));
  for (const char* bad : {"/api/curve?track=nope&from=0&to=1", "/api/curve?track=back.x&from=5&to=1",
                          "/api/curve?track=back.x&from=0&to=1e9&step=1", "/api/curve?track=back.x&from=x&to=1",
                          "/api/curve?track=back.x&from=0&to=1&step=0"}) {
    EXPECT_EQ(Get(bad).status, 400) << bad;
  }
}

TEST_F(StudioApiTest, TransportBodies) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"play":true})", true},          {R"({"pause":true})", true},
      {R"({"seek":120.5})", true},         {R"({"loop":[20,80]})", true},
      {R"({"loop":null})", true},          {R"({"scrubAudio":true,"seek":3})", true},
      {R"({})", false},                    {R"({"play":1})", false},
      {R"({"play":true,"pause":true})", false}, {R"({"seek":"1"})", false},
      {R"({"seek":1e999})", false},        {R"({"loop":[80,20]})", false},
      {R"({"loop":[-1,20]})", false},      {R"({"loop":[1]})", false},
      {R"({"rewind":true})", false},
  };
  for (const Case& c : cases) {
    TransportCommand command;
    std::string why;
    EXPECT_EQ(ParseTransportBody(c.body, command, why), c.ok) << c.body << ": " << why;
  }
  const json state = json::parse(Post("/api/transport", R"({"seek":120.5,"pause":true})").body);
  EXPECT_EQ(state["row"], 120.5);
  EXPECT_EQ(state["paused"], true);
  EXPECT_EQ(state["seconds"], 120.5 / 20);
}

TEST_F(StudioApiTest, EventsSayWhatChanged) {
  StudioEventFeed feed;
  const std::string first = feed.Next(*host_);
  EXPECT_EQ(first.find("event: show\ndata: {"), 0u) << first;
  EXPECT_NE(first.find("event: state\ndata: {"), std::string::npos);
  EXPECT_NE(first.find("event: errors\ndata: {\"errors\":[]}\n\n"), std::string::npos);
  EXPECT_EQ(feed.Next(*host_), "") << "nothing changed";
  host_->state.row = 3.5;
  EXPECT_EQ(feed.Next(*host_).rfind("event: state\n", 0), 0u);
  Edit({{{"track", "back.x"}, {"row", 80}, {"value", 1}}});
  const std::string after = feed.Next(*host_);
  EXPECT_EQ(after.rfind("event: show\n", 0), 0u) << after;
  EXPECT_NE(after.find("event: state\n"), std::string::npos) << "the version in the state moved too";
}

TEST(StudioStateTest, APlayingStateMovesOnBetweenFrames) {
  struct Case {
    const char* what;
    bool paused, held;
    std::optional<std::pair<double, double>> loop;
    double seconds, row;
  };
  const Case cases[] = {
      {"playing", false, false, {}, 0.04, 100.8},
      {"no time yet", false, false, {}, 0.0, 100.0},
      {"a clock read before the frame", false, false, {}, -0.5, 100.0},
      {"a stalled frame loop runs on no further", false, false, {}, 3.0, 100.0 + MostStateLeadSeconds * 20},
      {"paused", true, false, {}, 0.2, 100.0},
      {"held at the end", false, true, {}, 0.2, 100.0},
      {"not past the loop's end", false, false, std::make_pair(90.0, 102.0), 0.2, 102.0},
      {"a loop behind the row", false, false, std::make_pair(10.0, 20.0), 0.1, 102.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StudioState state;
    state.row = 100.0;
    state.paused = c.paused;
    state.held = c.held;
    state.loop = c.loop;
    state.version = 7;
    const StudioState after = StateAfter(state, c.seconds);
    EXPECT_NEAR(after.row, c.row, 1e-9);
    EXPECT_EQ(after.version, 7u);
  }
}

TEST_F(StudioApiTest, ASaveFromOutsideIsAStepAndABrokenOneStopsEdits) {
  std::vector<TrackTextError> errors;
  const std::string saved = "track back.x\n  0 1 linear\n  40 4 step\n";
  ASSERT_TRUE(host_->document.TakeFileText(saved, errors));
  host_->Publish();
  const json show = json::parse(Get("/api/show").body);
  EXPECT_EQ(show["change"], "file");
  EXPECT_EQ(show["changed"], (json::array({{{"track", "back.x"}, {"row", 40}}})));

  // While the file on disk does not compile, writing over it would lose it.
  host_->document.SetFileErrors({"show.tracks:3: 'zero' is not a number"});
  host_->Publish();
  std::ofstream(path_, std::ios::binary) << "broken";
  const StudioResponse refused = Post("/api/undo", "");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(json::parse(refused.body)["errors"][0], "show.tracks:3: 'zero' is not a number");
  EXPECT_EQ(ReadFile(path_), "broken");
  host_->document.SetFileErrors({});
  std::ofstream(path_, std::ios::binary) << saved;
  EXPECT_EQ(Post("/api/undo", "").status, 200);
  EXPECT_EQ(ReadFile(path_), Text) << "undo goes back to before the save";
}

TEST_F(StudioApiTest, TheFileIsReplacedThroughItsLinkWithItsPermissions) {
  const fs::path link = dir_ / "link.tracks";
  std::error_code noLinks;  // Windows lets only some accounts make links
  fs::create_symlink("show.tracks", link, noLinks);
  const fs::path written = noLinks ? path_ : link;
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path_, mode);
  const fs::perms before = fs::status(path_).permissions();  // as the system keeps them
  std::string why;
  ASSERT_TRUE(ReplaceFileText(written.string(), "track back.x\n", why)) << why;
  EXPECT_EQ(fs::is_symlink(link), !noLinks);
  EXPECT_EQ(ReadFile(path_), "track back.x\n");
  EXPECT_EQ(fs::status(path_).permissions(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), noLinks ? 1 : 2)
      << "a temporary was left";
  EXPECT_FALSE(ReplaceFileText((dir_ / "missing.tracks").string(), "x", why));
  EXPECT_FALSE(fs::exists(dir_ / "missing.tracks")) << "no request may make a file";
}

}  // namespace
