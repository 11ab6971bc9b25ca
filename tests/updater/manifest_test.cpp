// The release manifest, the check address and the platform keys.
#include "src/updater/manifest.h"

#include <gtest/gtest.h>

#include "src/updater/endpoint.h"

namespace zelk::updater {
namespace {

// Feeds literal JSON and address templates to the updater's parsing functions and compares the
// results, so no server is contacted. Bodies go through parse_manifest, which yields either a
// manifest with a normalised version or an error. The lists from platform_keys then steer
// choose_package over manifests built in place, and check_url fills endpoint templates whose
// scheme check_endpoint_scheme judges separately. The tests share no state and can run in any
// order.
TEST(ManifestTest, Table) {
  // Two members without braces, spliced into the bodies below so that a row varies only the member
  // it names. Rows about the url or the signature spell out the whole body instead.
  const std::string pkg = R"("url":"https://dl.zelk.kr/z.zip","signature":"c2ln")";
  struct Case {
    const char* what;
    std::string body;
    bool valid;
    const char* version;  // normalised, when valid
  };
  // With "platforms" present the top-level url is not even checked for its type, so 5 passes
  // there. One incomplete platform entry still refuses the whole manifest, although the linux
  // entry beside it is complete.
  const Case cases[] = {
      {"top-level package", "{\"version\":\"1.4.1\"," + pkg + "}", true, "1.4.1"},
      {"leading v characters", "{\"version\":\"vv1.4.1\"," + pkg + "}", true, "1.4.1"},
      {"name instead of version", "{\"name\":\"v2.0.0-rc.1\"," + pkg + "}", true, "2.0.0-rc.1"},
      {"both version and name", "{\"version\":\"1.4.1\",\"name\":\"1.4.1\"," + pkg + "}", false, ""},
      {"neither", "{" + pkg + "}", false, ""},
      {"version not a string", "{\"version\":141," + pkg + "}", false, ""},
      {"version not semantic", "{\"version\":\"1.4\"," + pkg + "}", false, ""},
      {"notes null", "{\"version\":\"1.4.1\",\"notes\":null," + pkg + "}", true, "1.4.1"},
      {"notes a number", "{\"version\":\"1.4.1\",\"notes\":5," + pkg + "}", false, ""},
      {"pub_date RFC 3339", "{\"version\":\"1.4.1\",\"pub_date\":\"2025-02-28T09:30:00.123+09:00\"," + pkg + "}", true,
       "1.4.1"},
      {"pub_date null", "{\"version\":\"1.4.1\",\"pub_date\":null," + pkg + "}", true, "1.4.1"},
      {"pub_date without a zone", "{\"version\":\"1.4.1\",\"pub_date\":\"2025-02-28T09:30:00\"," + pkg + "}", false, ""},
      {"pub_date 30 February", "{\"version\":\"1.4.1\",\"pub_date\":\"2025-02-30T09:30:00Z\"," + pkg + "}", false, ""},
      {"pub_date a date only", "{\"version\":\"1.4.1\",\"pub_date\":\"2025-02-28\"," + pkg + "}", false, ""},
      {"no url", R"({"version":"1.4.1","signature":"c2ln"})", false, ""},
      {"no signature", R"({"version":"1.4.1","url":"https://dl.zelk.kr/z.zip"})", false, ""},
      {"relative url", R"({"version":"1.4.1","url":"/z.zip","signature":"c2ln"})", false, ""},
      {"platforms, top level ignored",
       R"({"version":"1.4.1","url":5,"platforms":{"linux-x86_64":{"url":"https://dl.zelk.kr/l.zip","signature":"cw=="}}})",
       true, "1.4.1"},
      {"platforms with one malformed entry",
       R"({"version":"1.4.1","platforms":{"linux-x86_64":{"url":"https://dl.zelk.kr/l.zip","signature":"cw=="},"windows-x86_64":{"url":"https://dl.zelk.kr/w.exe"}}})",
       false, ""},
      {"platforms not an object", "{\"version\":\"1.4.1\",\"platforms\":[]," + pkg + "}", false, ""},
      {"extra members", "{\"version\":\"1.4.1\",\"mandatory\":true,\"size\":3," + pkg + "}", true, "1.4.1"},
      {"not an object", "[1,2]", false, ""},
      {"not JSON", "<html>", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = parse_manifest(c.body);
    // EXPECT rather than ASSERT lets the remaining rows run. The error is read only when there is
    // no manifest.
    EXPECT_EQ(m.has_value(), c.valid) << (m ? "" : m.error());
    // A row that should have failed but parsed is reported above already; its empty version text
    // is not worth comparing.
    if (m && c.valid) {
      EXPECT_EQ(m->version.to_string(), c.version);
    }
  }
}

TEST(ManifestTest, MandatoryIsOnlyTheLiteralTrue) {
  // Text, numbers and null do not count as true, and a "mandatory" inside another member is not
  // looked at.
  const std::pair<const char*, bool> cases[] = {
      {R"({"mandatory":true})", true},   {R"({"mandatory":false})", false}, {R"({"mandatory":"true"})", false},
      {R"({"mandatory":1})", false},      {R"({"mandatory":null})", false}, {R"({})", false},
      {R"({"x":{"mandatory":true}})", false},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(is_mandatory(nlohmann::json::parse(body)), expected) << body;
}

TEST(ManifestTest, ChoosesTheFirstPlatformKeyPresent) {
  // The order is part of the contract: the key with the bundle type comes before the general one,
  // and choose_package takes the first that the manifest has.
  const auto linux_keys = platform_keys("linux", "x86_64", "zip");
  const auto windows_keys = platform_keys("windows", "x86_64", "nsis");
  EXPECT_EQ(linux_keys, (std::vector<std::string>{"linux-x86_64-zip", "linux-x86_64"}));
  EXPECT_EQ(windows_keys, (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  // An empty bundle type leaves the longer key out instead of producing "windows-x86_64-".
  EXPECT_EQ(platform_keys("windows", "x86_64", ""), (std::vector<std::string>{"windows-x86_64"}));

  // Builds a manifest whose package addresses end in their own platform key, so the address of the
  // chosen package tells which entry it came from.
  auto with = [](std::initializer_list<const char*> keys) {
    std::string platforms;
    for (const char* key : keys)
      platforms += std::string(platforms.empty() ? "" : ",") + "\"" + key + "\":{\"url\":\"https://dl.zelk.kr/" + key +
                   "\",\"signature\":\"s\"}";
    // Dereferenced unchecked, so these bodies have to parse. That includes "platforms":{}, which
    // is a valid manifest that simply offers no package.
    return *parse_manifest("{\"version\":\"1.0.0\",\"platforms\":{" + platforms + "}}");
  };
  struct Case {
    std::initializer_list<const char*> present;
    // Points at one of the two lists above, which have to outlive the table.
    const std::vector<std::string>* keys;
    const char* chosen;  // null: none
  };
  const Case cases[] = {
      {{"windows-x86_64"}, &windows_keys, "windows-x86_64"},
      {{"windows-x86_64", "windows-x86_64-nsis"}, &windows_keys, "windows-x86_64-nsis"},
      {{"linux-x86_64", "linux-x86_64-zip", "windows-x86_64"}, &linux_keys, "linux-x86_64-zip"},
      {{"linux-x86_64"}, &linux_keys, "linux-x86_64"},
      {{"windows-x86_64-nsis", "darwin-aarch64"}, &linux_keys, nullptr},
      {{}, &linux_keys, nullptr},
  };
  for (const auto& c : cases) {
    // With both windows keys present the nsis entry wins although the general one is listed first:
    // the order of the keys decides, not that of the manifest.
    auto chosen = choose_package(with(c.present), *c.keys);
    if (c.chosen == nullptr) {
      EXPECT_FALSE(chosen);
    } else {
      // Has to be ASSERT, since the next line dereferences the package.
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->url, std::string("https://dl.zelk.kr/") + c.chosen);
    }
  }
}

TEST(EndpointTest, FillsThePlaceholders) {
  const TemplateValues values{"0.2.3", "linux", "x86_64", "zip"};
  struct Case {
    const char* endpoint;
    TemplateValues values;
    const char* expected;
  };
  // An empty bundle type is written as "unknown", and the host comes back in lower case.
  const Case cases[] = {
      {"https://api.zelk.kr/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}", values,
       "https://api.zelk.kr/v1/desktop/update/linux/x86_64/0.2.3"},
      {"https://api.zelk.kr/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}",
       {"0.2.3", "windows", "x86_64", "nsis"}, "https://api.zelk.kr/v1/desktop/update/windows/x86_64/0.2.3"},
      // "+" and anything outside printable ASCII in the version are percent-encoded.
      {"https://api.zelk.kr/u/{{current_version}}", {"1.0.0-rc.1+b\xC3\xA9\x01", "linux", "x86_64", "zip"},
       "https://api.zelk.kr/u/1.0.0-rc.1%2Bb%C3%A9%01"},
      // Raw placeholders in the query (not percent-encoded there), the bundle type, a port.
      {"https://127.0.0.2:47463/u/{{target}}?v={{current_version}}&b={{bundle_type}}", values,
       "https://127.0.0.2:47463/u/linux?v=0.2.3&b=zip"},
      {"https://api.zelk.kr/u/{{bundle_type}}", {"0.2.3", "windows", "x86_64", ""}, "https://api.zelk.kr/u/unknown"},
      // Written encoded already, and repeated.
      {"https://api.zelk.kr/u/%7B%7Barch%7D%7D/{{arch}}", values, "https://api.zelk.kr/u/x86_64/x86_64"},
      // The default port is not written back; an unknown placeholder stays encoded.
      {"https://API.zelk.kr:443/u/{{os}}/{{target}}", values, "https://api.zelk.kr/u/%7B%7Bos%7D%7D/linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto url = check_url(c.endpoint, c.values);
    // Stops the test here, because the comparison below reads the address.
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, c.expected);
  }
  // A placeholder that can be filled does not rescue text that is no address.
  EXPECT_FALSE(check_url("not a url {{target}}", values));
}

TEST(EndpointTest, OnlyHttpsEndpointsAreAccepted) {
  // The template is passed as configured, with its placeholder still in it, so the scheme can be
  // judged before any values are known.
  EXPECT_TRUE(check_endpoint_scheme("https://api.zelk.kr/v1/desktop/update/{{target}}"));
  EXPECT_TRUE(check_endpoint_scheme("https://127.0.0.2:47463/v1"));
  for (const char* bad : {"http://api.zelk.kr/v1", "ftp://api.zelk.kr/", "file:///etc/passwd", "api.zelk.kr/v1", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(check_endpoint_scheme(bad));
  }
}

}  // namespace
}  // namespace zelk::updater
