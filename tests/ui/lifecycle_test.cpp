// Start-up, shutdown, contexts, documents and interface replacement.
#include "ui/support/ui_fixture.h"

using namespace uitest;

namespace {

class Lifecycle : public UiFixture {};

TEST_F(Lifecycle, InitialiseContextsAndDocuments) {
  Rml::SetSystemInterface(nullptr);
  Rml::SetRenderInterface(nullptr);
  EXPECT_FALSE(Rml::Initialise());  // interfaces first
  EXPECT_EQ(Rml::CreateContext("x", {10, 10}), nullptr);
  EXPECT_FALSE(Rml::LoadFontFace("/nowhere.ttf"));
  start(100, 100);
  EXPECT_TRUE(Rml::Initialise());                            // a second call is fine
  EXPECT_EQ(Rml::CreateContext("test", {10, 10}), nullptr);  // name taken
  system.logs.clear();
  EXPECT_EQ(ctx->LoadDocument("/docs/missing.rml"), nullptr);
  files.files["/docs/nobody.rml"] = "<rml><head></head></rml>";
  EXPECT_EQ(ctx->LoadDocument("/docs/nobody.rml"), nullptr);
  EXPECT_FALSE(Rml::LoadFontFace("/nowhere.ttf"));
  EXPECT_TRUE(system.logs.empty());  // callers report missing files
  // linked sheets resolve against the document; the body's attributes apply to the document
  files.files["/docs/ui/a.rcss"] = "#x { width: 33px; height: 2px; }";
  files.files["/docs/ui/page.rml"] =
      "<rml><head><title>t</title><link type=\"text/rcss\" href=\"./sub/../a.rcss\"/></head>"
      "<body id=\"root\" class=\"lang-en\" style=\"font-family: fixed\"><div id=\"x\"></div></body></rml>";
  Rml::ElementDocument* d = ctx->LoadDocument("/docs/ui/page.rml");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetId(), "root");
  EXPECT_EQ(d->GetClassNames(), "lang-en");
  EXPECT_EQ(d->GetContext(), ctx);
  EXPECT_FLOAT_EQ(d->GetElementById("x")->GetOffsetWidth(), 33);
  EXPECT_FLOAT_EQ(d->GetOffsetWidth(), 100);  // the body fills the context
  ctx->SetDimensions({300, 50});
  EXPECT_FLOAT_EQ(d->GetOffsetWidth(), 300);
  EXPECT_TRUE(Rml::RemoveContext("test"));
  EXPECT_FALSE(Rml::RemoveContext("test"));
  ctx = nullptr;
  Rml::Shutdown();
  // and up again, as the second game's front end does
  start(50, 50);
  EXPECT_NE(load("", "<div>x</div>"), nullptr);
}

TEST_F(Lifecycle, ReplacingTheRenderInterfaceMakesEverythingAgain) {
  start(100, 100);
  load("body { font-family: fixed; font-size: 10px; } #a { height: 10px; background-color: #fff; }",
       "<div id=\"a\">text</div>");
  ctx->Render();
  ASSERT_GT(capture.compiles, 0);
  int released = capture.releases, released_textures = capture.released_textures;
  CaptureRender second;
  Rml::SetRenderInterface(&second);
  ctx->Render();
  EXPECT_EQ(capture.releases, released);  // the old handles are forgotten, not released
  EXPECT_EQ(capture.released_textures, released_textures);
  EXPECT_GT(second.compiles, 0);
  EXPECT_GT(second.generated, 0);
  EXPECT_EQ(second.draws.size(), capture.draws.size() / 1);
  Rml::RemoveContext("test");
  ctx = nullptr;
  Rml::Shutdown();
  EXPECT_EQ(second.compiles, second.releases);
  render = nullptr;
}

}  // namespace
