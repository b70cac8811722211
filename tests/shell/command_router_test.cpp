/*
 * Tests route_call, which takes the calling page's address, the parsed message, a handler, a link
 * pattern and the application. The page must be the application origin, with or without a path.
 * The message must be an object whose string kind is invoke, with a string command, or open, with
 * a string url. Each refusal is a JSON string and leaves the handler uncalled. An accepted invoke
 * passes the command name, its arguments and the application to the handler, and the handler's
 * answer comes back unchanged.
 */
#include "command_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "assets.h"
#include "fake_shell.h"

namespace corvane::shell {
namespace {

using nlohmann::json;

const std::string kPage = std::string(kAppOrigin) + "/index.html";

class RouteCall : public testing::Test {
 protected:
  // Messages are written as JSON text and parsed here. The fixture's handler, pattern and
  // application are passed on each call, so a test may replace handler_ before routing.
  CommandAnswer route(const std::string& page, const std::string& message) {
    return route_call(page, json::parse(message), handler_, &links_, app_);
  }

  struct Call {
    std::string name;
    json args;
    AppHandle* app;
  };
  std::vector<Call> calls_;
  // Records each call together with the address of the application it received, and answers with
  // the command name. Tests can then see both what arrived and that the answer is passed through.
  CommandHandler handler_ = [this](std::string_view name, const json& args, AppHandle& app) {
    calls_.push_back({std::string(name), args, &app});
    return CommandAnswer(json{{"reply", std::string(name)}});
  };
  LinkPattern links_{kLinkPattern};
  FakeApp app_;
};

TEST_F(RouteCall, RefusalsLeaveTheHandlerUncalled) {
  const std::string not_ours = "only the application's own pages may call the desktop side";
  const std::string not_understood = "the call is not understood";
  const std::string no_match = "the link does not match the link-opening pattern";
  struct Case {
    std::string page;
    std::string message;
    std::string error;
  };
  // Hosts that only begin with localhost are refused like foreign origins. An open whose url is a
  // string is refused only by the pattern.
  const Case cases[] = {
      {"https://example.com/", R"({"kind":"invoke","command":"get_records"})", not_ours},
      {"corvane://localhost.example.com/", R"({"kind":"invoke","command":"get_records"})",
       not_ours},
      {"corvane://localhostx/index.html", R"({"kind":"invoke","command":"get_records"})", not_ours},
      {"", R"({"kind":"invoke","command":"get_records"})", not_ours},
      {kPage, "[]", not_understood},
      {kPage, "null", not_understood},
      {kPage, "{}", not_understood},
      {kPage, R"({"command":"get_records"})", not_understood},
      {kPage, R"({"kind":"invoke"})", not_understood},
      {kPage, R"({"kind":"invoke","command":5})", not_understood},
      {kPage, R"({"kind":"launch","command":"get_records"})", not_understood},
      {kPage, R"({"kind":"open"})", not_understood},
      {kPage, R"({"kind":"open","url":["https://example.com"]})", not_understood},
      {kPage, R"({"kind":"open","url":"file:///etc/passwd"})", no_match},
      {kPage, R"({"kind":"open","url":"javascript:alert"})", no_match},
  };
  for (const Case& c : cases) {
    auto answer = route(c.page, c.message);
    ASSERT_FALSE(answer) << c.page << " " << c.message;
    EXPECT_EQ(answer.error(), json(c.error)) << c.page << " " << c.message;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RouteCall, ACommandReachesTheHandlerWithItsArguments) {
  auto answer = route(kPage, R"({"kind":"invoke","command":"add_record","args":{"track":"x"}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json({{"reply", "add_record"}}));
  // The bare origin is the application's too; missing arguments are an empty object.
  ASSERT_TRUE(route(std::string(kAppOrigin), R"({"kind":"invoke","command":"get_records"})"));

  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].name, "add_record");
  EXPECT_EQ(calls_[0].args, json({{"track", "x"}}));
  // The handler gets the very application object that was given to route_call.
  EXPECT_EQ(calls_[0].app, &app_);
  EXPECT_EQ(calls_[1].name, "get_records");
  EXPECT_EQ(calls_[1].args, json::object());
}

TEST_F(RouteCall, TheHandlersRejectionIsTheAnswer) {
  handler_ = [](std::string_view, const json&, AppHandle&) {
    return CommandAnswer(unexpected(json("command nope not found")));
  };
  auto answer = route(kPage, R"({"kind":"invoke","command":"nope"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), json("command nope not found"));
}

TEST_F(RouteCall, WithoutAHandlerOrAPatternNothingRuns) {
  auto no_handler = route_call(kPage, json::parse(R"({"kind":"invoke","command":"get_records"})"),
                               nullptr, &links_, app_);
  ASSERT_FALSE(no_handler);
  EXPECT_EQ(no_handler.error(), json("no command handler is set"));

  // A link that the pattern would allow is still refused when there is none.
  auto no_pattern = route_call(kPage, json::parse(R"({"kind":"open","url":"https://example.com"})"),
                               handler_, nullptr, app_);
  ASSERT_FALSE(no_pattern);
  EXPECT_EQ(no_pattern.error(), json("the link does not match the link-opening pattern"));
  // The pattern itself allows this link, so the refusal above comes from passing no pattern.
  EXPECT_TRUE(links_.allows("https://example.com"));
}

}  // namespace
}  // namespace corvane::shell
