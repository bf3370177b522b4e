// Hit tests, hover, click on release, re-entrant listeners, cursor.
#include <functional>

#include "ui/support/ui_fixture.h"

using namespace uitest;

namespace {

// Logs each event before running the action, so the entry is already stored as plain strings when
// an action destroys the elements involved. Target and current element are both noted, which tells
// a bubbled event from one handled at its target.
struct Recorder : Rml::EventListener {
  std::vector<std::string> seen;  // "type:target-id@current-id"
  std::function<void(Rml::Event&)> action;
  int attached = 0, detached = 0;
  void ProcessEvent(Rml::Event& e) override {
    seen.push_back(e.GetType() + ":" + e.GetTargetElement()->GetId() + "@" + e.GetCurrentElement()->GetId());
    if (action) action(e);
  }
  void OnAttach(Rml::Element*) override { ++attached; }
  void OnDetach(Rml::Element*) override { ++detached; }
};

// Rows are 10 px tall and the list starts at y 10, so r0 covers 10 to 20, r1 20 to 30 and r2 30 to
// 40. #over and #under overlap from x 120 to 150 and y 20 to 50.
const char* kCss =
    "body { font-family: fixed; font-size: 10px; line-height: 10px; }"
    "#list { position: relative; top: 10px; height: 30px; overflow: hidden; }"
    ".row { height: 10px; cursor: pointer; }"
    "#over { position: absolute; left: 100px; top: 0; width: 50px; height: 50px; z-index: 2; }"
    "#under { position: absolute; left: 120px; top: 20px; width: 50px; height: 50px; z-index: 1; }"
    "#ghost { position: absolute; left: 0; top: 80px; width: 50px; height: 10px; pointer-events: none; }"
    "#hid { position: absolute; left: 60px; top: 80px; width: 10px; height: 10px; visibility: hidden; }";
const char* kBody =
    "<div id=\"list\"><div class=\"row\" id=\"r0\"><span id=\"s0\">ab</span> <span id=\"a0\">cd</span></div>"
    "<div class=\"row\" id=\"r1\"></div><div class=\"row\" id=\"r2\"></div><div class=\"row\" id=\"r3\"></div>"
    "<div class=\"row\" id=\"r4\"></div></div>"
    "<div id=\"over\"></div><div id=\"under\"></div><div id=\"ghost\"></div><div id=\"hid\"></div>";

class Input : public UiFixture {
 protected:
  void SetUp() override {
    start(400, 200);
    load(kCss, kBody, "id=\"doc\"");
    // Listening on the document catches what bubbles up from any element in it, so tests read the
    // hit element from the target part of an entry.
    doc->AddEventListener("mouseover", &rec);
    doc->AddEventListener("click", &rec);
  }
  Rml::Element* hit(int x, int y) {
    ctx->ProcessMouseMove(x, y, 0);
    return hover;
  }
  // Presses at the first point, moves, releases at the second, and returns the first click the
  // document saw, or an empty string. The other entries stay in rec.seen for the caller to check.
  std::string click(int x0, int y0, int x1, int y1) {
    rec.seen.clear();
    ctx->ProcessMouseMove(x0, y0, 0);
    ctx->ProcessMouseButtonDown(0, 0);
    ctx->ProcessMouseMove(x1, y1, 0);
    ctx->ProcessMouseButtonUp(0, 0);
    for (auto& s : rec.seen)
      if (s.rfind("click:", 0) == 0) return s;
    return "";
  }
  // listeners outlive the documents (their OnDetach runs at teardown)
  Recorder rec, cap, tgt, f;
  Rml::Element* hover = nullptr;
};

TEST_F(Input, HitTargets) {
  struct Case {
    int x, y;
    const char* id;
  };
  // rows scroll inside #list (top 10, 30 tall); #over above #under by z-index
  std::vector<Case> cases = {
      {2, 12, "s0"},                                           // text inside a span: the span is the target
      {12, 12, "r0"},                                          // the blank between the spans belongs to the row
      {16, 12, "a0"},    {50, 25, "r1"},     {50, 45, "doc"},  // r3 is clipped away below the list
      {125, 25, "over"}, {160, 60, "under"}, {10, 85, "doc"},  // pointer-events: none lets the point through
      {65, 85, "doc"},                                         // hidden elements are skipped
  };
  for (auto& c : cases) {
    rec.seen.clear();
    // Leaving the context first clears the hover. Without it, two neighbouring cases with the same
    // target, such as the last two, would give no second mouseover. The size check also shows that
    // leaving adds no entry.
    ctx->ProcessMouseMove(-1, -1, 0);
    ctx->ProcessMouseMove(c.x, c.y, 0);
    ASSERT_EQ(rec.seen.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(rec.seen[0], std::string("mouseover:") + c.id + "@doc") << c.x << "," << c.y;
  }
  id("list")->SetScrollTop(20);
  rec.seen.clear();
  // y 15 is 5 px into the list; with 20 px scrolled away that is 25 px into the content, which is
  // r2.
  ctx->ProcessMouseMove(50, 15, 0);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.back(), "mouseover:r2@doc");
  // (125, 25) lies in both boxes, and #over had won with z-index 2. Raising #under to 3 must
  // reverse the order without a reload.
  id("under")->SetProperty("z-index", "3");
  rec.seen.clear();
  ctx->ProcessMouseMove(125, 25, 0);
  EXPECT_EQ(rec.seen.back(), "mouseover:under@doc");
}

TEST_F(Input, MouseoverOnlyOnChangeAndCursor) {
  ctx->ProcessMouseMove(50, 25, 0);
  ctx->ProcessMouseMove(51, 26, 0);
  ctx->ProcessMouseMove(52, 27, 0);
  EXPECT_EQ(rec.seen, std::vector<std::string>{"mouseover:r1@doc"});
  // r1 and r2 both ask for the pointer, so moving between them reports no new cursor. Only
  // entering the rows and leaving them do, which makes two entries.
  ctx->ProcessMouseMove(50, 35, 0);
  ctx->ProcessMouseMove(300, 150, 0);
  EXPECT_EQ(system.cursors, (std::vector<std::string>{"pointer", ""}));
}

// The click goes to the nearest common ancestor of the pressed and the released element. Glyphs
// are 5 px wide, so s0 spans x 0 to 10 and a0 15 to 25.
TEST_F(Input, ClickOnRelease) {
  EXPECT_EQ(click(2, 12, 3, 13), "click:s0@doc");      // same span
  EXPECT_EQ(click(2, 12, 17, 12), "click:r0@doc");     // two spans of one row: their row
  EXPECT_EQ(click(50, 15, 50, 25), "click:list@doc");  // two rows: the list
  rec.seen.clear();
  ctx->ProcessMouseMove(50, 15, 0);
  ctx->ProcessMouseButtonDown(1, 0);
  ctx->ProcessMouseButtonUp(1, 0);
  EXPECT_EQ(rec.seen.size(), 1u);  // the mouseover only
  // pressed element destroyed before the release: no click
  rec.seen.clear();
  // The press lands on r1, and the new n1 then takes the same place. The release finds an element
  // there, but the pressed one is gone.
  ctx->ProcessMouseMove(50, 25, 0);
  ctx->ProcessMouseButtonDown(0, 0);
  id("list")->SetInnerRML("<div class=\"row\" id=\"n0\"></div><div class=\"row\" id=\"n1\"></div>");
  ctx->ProcessMouseButtonUp(0, 0);
  for (auto& s : rec.seen) EXPECT_EQ(s.rfind("click:", 0), std::string::npos) << s;
}

TEST_F(Input, ListenerRebuildingThePageDuringAClick) {
  // Local recorders work here because the rebuild destroys r1 during the test. A listener still
  // attached at the end has to be a fixture member.
  Recorder later, rebuild;
  // The action destroys the element whose click is being dispatched and then re-enters mouse
  // handling. In the new page the single row covers y 10 to 20, so y 25 hits the bare list.
  rebuild.action = [&](Rml::Event&) {
    doc->SetInnerRML("<div id=\"list\"><div class=\"row\" id=\"fresh\">x</div></div>");
    // the engine replays the mouse after a rebuild, from inside the listener
    ctx->ProcessMouseMove(50, 25, 0);
  };
  id("r1")->AddEventListener("click", &rebuild);
  id("r1")->AddEventListener("click", &later);
  // Empty, because the click does not bubble on to the document once its target is gone.
  EXPECT_EQ(click(50, 25, 50, 25), "");
  EXPECT_EQ(rebuild.seen.size(), 1u);
  EXPECT_TRUE(later.seen.empty());  // propagation stops with the rebuilt target
  EXPECT_EQ(later.detached, 1);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.back(), "mouseover:list@doc");  // the replay found the new page
  rec.seen.clear();
  ctx->ProcessMouseMove(5, 15, 0);
  EXPECT_EQ(rec.seen, std::vector<std::string>{"mouseover:fresh@doc"});
}

TEST_F(Input, ListenerRemovingTheContext) {
  // The context is removed while its own ProcessMouseButtonUp is still running further up the
  // stack.
  tgt.action = [&](Rml::Event&) { EXPECT_TRUE(Rml::RemoveContext("test")); };
  id("r1")->AddEventListener("click", &tgt);
  click(50, 25, 50, 25);
  EXPECT_EQ(tgt.seen.size(), 1u);
  EXPECT_FALSE(Rml::RemoveContext("test"));
  // The pointer refers to a removed context, so it is cleared before the fixture's teardown.
  ctx = nullptr;
}

TEST_F(Input, PhasesAndStopPropagation) {
  // The true registers cap for the capture phase: it sees the event on the way down, tgt at the
  // target and rec on the way back up.
  id("list")->AddEventListener("mouseover", &cap, true);
  id("r1")->AddEventListener("mouseover", &tgt);
  ctx->ProcessMouseMove(50, 25, 0);
  EXPECT_EQ(cap.seen, std::vector<std::string>{"mouseover:r1@list"});
  EXPECT_EQ(tgt.seen, std::vector<std::string>{"mouseover:r1@r1"});
  EXPECT_EQ(rec.seen, std::vector<std::string>{"mouseover:r1@doc"});
  tgt.action = [](Rml::Event& e) { e.StopPropagation(); };
  rec.seen.clear();
  // Visiting r0 first makes r1 a fresh target. The r0 event still reaches the document since tgt
  // sits on r1 alone; the r1 event stops there.
  ctx->ProcessMouseMove(50, 15, 0);
  ctx->ProcessMouseMove(50, 25, 0);
  EXPECT_EQ(rec.seen, std::vector<std::string>{"mouseover:r0@doc"});
  EXPECT_EQ(cap.attached, 1);
  // The capture flag has to match the one used when adding.
  id("list")->RemoveEventListener("mouseover", &cap, true);
  EXPECT_EQ(cap.detached, 1);
}

// Eight 5 px glyphs fit in 40 px, so "cd" sits at x 15 to 25 on the first line and "efgh" at 0 to
// 20 on the second. The point (2, 5) is inside the rectangle around both fragments yet belongs to
// #w, so hits go by fragment.
TEST_F(Input, SpanFragmentsOnTwoLines) {
  Rml::ElementDocument* d = load("body { font-family: fixed; font-size: 10px; line-height: 10px; } #w { width: 40px; }",
                                 "<div id=\"w\">ab <span id=\"s\">cd efgh</span></div>", "id=\"d2\"");
  d->AddEventListener("mouseover", &f);
  struct Case {
    int x, y;
    const char* id;
  };
  for (auto c : std::vector<Case>{{16, 5, "s"}, {2, 15, "s"}, {30, 15, "w"}, {2, 5, "w"}}) {
    f.seen.clear();
    ctx->ProcessMouseMove(300, 190, 0);
    ctx->ProcessMouseMove(c.x, c.y, 0);
    ASSERT_FALSE(f.seen.empty()) << c.x << "," << c.y;
    EXPECT_EQ(f.seen.back(), std::string("mouseover:") + c.id + "@d2") << c.x << "," << c.y;
  }
}

// A document loaded later lies above earlier ones, and its 100 px body covers the point.
// PullToFront on the first document reverses that, and rec starts to receive events.
TEST_F(Input, DocumentOrder) {
  Rml::ElementDocument* front = load("body { width: 100px; height: 100px; }", "", "id=\"front\"");
  front->AddEventListener("mouseover", &f);
  ctx->ProcessMouseMove(50, 25, 0);
  EXPECT_EQ(f.seen.size(), 1u);
  EXPECT_TRUE(rec.seen.empty());
  Rml::ElementDocument* back = ctx->documents_.front().get();
  back->PullToFront();
  ctx->ProcessMouseMove(50, 15, 0);
  EXPECT_EQ(rec.seen, std::vector<std::string>{"mouseover:r0@doc"});
  front->Hide();
  (void)front;
}

}  // namespace
