// The shipped Group Policy template against the values the service reads: every policy names a
// value of the shared table with the type the reader takes, every value of the table has its
// policy, and both languages' texts hold every string and box the template refers to.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ipc/contract.h"
#include "ipc/policy_values.h"

namespace brivel {
namespace {

// Gives the whole file, named relative to BRIVEL_SOURCE_DIR. A file that cannot be opened yields
// an empty string rather than an error, so the tests assert that the text is not empty before they
// rely on it. Binary mode keeps line ends as they are on disk, which matters to the search in
// templateValues that spans a line break.
std::string readSource(const std::string& rel) {
    std::ifstream in(std::string(BRIVEL_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the first match only. An absent attribute and an empty one both come back as "", so
// callers cannot tell them apart. The \b keeps a short name from matching the tail of a longer
// word.
std::string attr(const std::string& tag, const std::string& name) {
    std::smatch m;
    if (std::regex_search(tag, m, std::regex("\\b" + name + "=\"([^\"]*)\""))) return m[1];
    return {};
}

// The pattern must have its wanted text in capture group 1; other groups have to be non-capturing.
// Being a set, the result ignores order and repetition, so a text referred to twice counts once.
std::set<std::string> all(const std::string& text, const std::string& pattern) {
    std::set<std::string> out;
    // The iterators keep a pointer to the regex, so it needs a name that outlives the loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

struct TemplateValue {
    std::string policy;
    ipc::PolicyKind kind;
};

// valueName -> what the template writes there, from each <policy> of the ADMX.
std::map<std::string, TemplateValue> templateValues(const std::string& admx, std::vector<std::string>& problems) {
    std::map<std::string, TemplateValue> out;
    // The whitespace after "policy" passes over longer tag names that begin the same way. [\s\S]
    // also matches line breaks, and the lazy *? ends each body at its own closing tag.
    const std::regex policyRe("<policy\\s([^>]*)>([\\s\\S]*?)</policy>");
    for (auto it = std::sregex_iterator(admx.begin(), admx.end(), policyRe); it != std::sregex_iterator(); ++it) {
        const std::string head = (*it)[1], body = (*it)[2];
        const std::string name = attr(head, "name");
        // Mismatches are collected instead of ending the scan, so one run reports them for every
        // policy.
        if (attr(head, "class") != "Machine") problems.push_back(name + ": not a machine policy");
        if (attr(head, "key") != ipc::kPolicyKey) problems.push_back(name + ": key " + attr(head, "key"));
        if (body.find("<parentCategory ref=\"Brivel\" />") == std::string::npos)
            problems.push_back(name + ": category");
        if (body.find("<supportedOn ref=\"SUPPORTED_Windows10\" />") == std::string::npos)
            problems.push_back(name + ": supportedOn");
        auto add = [&](const std::string& value, ipc::PolicyKind kind) {
            // emplace leaves an existing entry alone: the first policy to write a value keeps it,
            // and the second is reported.
            if (!out.emplace(value, TemplateValue{name, kind}).second) problems.push_back(value + ": written twice");
        };
        // A policy that is only on or off writes its own value: 1 enabled, 0 disabled.
        if (const std::string own = attr(head, "valueName"); !own.empty()) {
            // The match includes the line break and the eight spaces of indentation, so
            // reformatting the template is reported here too.
            if (body.find("<enabledValue>\n        <decimal value=\"1\" />") == std::string::npos ||
                body.find("<disabledValue>\n        <decimal value=\"0\" />") == std::string::npos)
                problems.push_back(name + ": not 1 enabled, 0 disabled");
            add(own, ipc::PolicyKind::Number);
        }
        std::smatch elements;
        // A policy may have its own value, elements or both; without elements there is nothing
        // further to add.
        if (!std::regex_search(body, elements, std::regex("<elements>([\\s\\S]*?)</elements>"))) continue;
        const std::string inside = elements[1];
        const std::regex elementRe("<(text|decimal|enum)\\s([^>]*)>");
        for (auto e = std::sregex_iterator(inside.begin(), inside.end(), elementRe); e != std::sregex_iterator(); ++e) {
            const std::string kind = (*e)[1];
            // An enum counts as Text because its choices are written as strings; only a decimal
            // box writes a number.
            add(attr((*e)[2], "valueName"), kind == "decimal" ? ipc::PolicyKind::Number : ipc::PolicyKind::Text);
        }
    }
    return out;
}

TEST(PolicyTemplate, EveryPolicyIsAValueTheServiceReadsAndEveryValueHasOne) {
    const std::string admx = readSource("installer/policy/Brivel.admx");
    ASSERT_FALSE(admx.empty());
    std::vector<std::string> problems;
    const auto values = templateValues(admx, problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    for (const auto& [name, v] : values) {
        bool known = false;
        for (const auto& info : ipc::kPolicyValues) {
            // Compared in exact letter case, stricter than DecodePolicy, which accepts a name in
            // any case.
            if (name != info.name) continue;
            known = true;
            EXPECT_EQ(v.kind, info.kind) << name << " has the wrong type in policy " << v.policy;
        }
        EXPECT_TRUE(known) << "the template writes " << name << ", which the service does not read";
    }
    for (const auto& info : ipc::kPolicyValues)
        EXPECT_TRUE(values.count(info.name)) << "no policy writes " << info.name;
    // With both directions checked above, this still catches a name listed twice in the table,
    // since the map holds it once.
    EXPECT_EQ(values.size(), std::size(ipc::kPolicyValues));
    // The protocol's list is the service's.
    std::set<std::string> protocols;
    for (const auto& p : ipc::kProtocols) protocols.insert(p.value);
    // Only lower-case letters match, so a choice spelled otherwise is not collected and the sets
    // differ if the table has it.
    EXPECT_EQ(all(admx, "<string>([a-z]+)</string>"), protocols);
    EXPECT_NE(admx.find("<category name=\"Brivel\""), std::string::npos);
    EXPECT_NE(admx.find("<definition name=\"SUPPORTED_Windows10\""), std::string::npos);
}

TEST(PolicyTemplate, BothLanguagesHoldEveryTextAndBoxAndWarnOfThePolicySecret) {
    const std::string admx = readSource("installer/policy/Brivel.admx");
    const std::set<std::string> strings = all(admx, "\\$\\(string\\.([A-Za-z0-9_]+)\\)");
    const std::set<std::string> presentations = all(admx, "\\$\\(presentation\\.([A-Za-z0-9_]+)\\)");
    // The group of tag names is non-capturing, which leaves the id as group 1 for all().
    const std::set<std::string> elementIds = all(admx, "<(?:text|decimal|enum) id=\"([A-Za-z0-9_]+)\"");
    // Without a single reference the loop over the strings below would pass without checking
    // anything.
    ASSERT_FALSE(strings.empty());
    for (const char* lang : {"zh-CN", "en-US"}) {
        SCOPED_TRACE(lang);
        const std::string adml = readSource(std::string("installer/policy/") + lang + "/Brivel.adml");
        ASSERT_FALSE(adml.empty());
        const std::set<std::string> have = all(adml, "<string id=\"([A-Za-z0-9_]+)\">");
        // Checked one way only: a language may hold texts the template never refers to, while
        // presentations and boxes must match exactly.
        for (const std::string& id : strings) EXPECT_TRUE(have.count(id)) << "string " << id;
        EXPECT_EQ(all(adml, "<presentation id=\"([A-Za-z0-9_]+)\">"), presentations);
        EXPECT_EQ(all(adml, "refId=\"([A-Za-z0-9_]+)\""), elementIds);
    }
    // A secret in a GPO is one every user of the domain can read: the explanation says so.
    const std::string zh = readSource("installer/policy/zh-CN/Brivel.adml");
    const std::string en = readSource("installer/policy/en-US/Brivel.adml");
    EXPECT_NE(zh.find("对域中所有用户可读"), std::string::npos);
    EXPECT_NE(en.find("can be read by every user of the domain"), std::string::npos);
}

}  // namespace
}  // namespace brivel
