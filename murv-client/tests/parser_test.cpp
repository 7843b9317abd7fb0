#include <functional>

#include <gtest/gtest.h>

#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/model/parser.hpp"

namespace murv::client {
namespace {

// The matches of the deepest chosen command.
const Matches& leaf(const Matches& root) {
  const Matches* m = &root;
  while (m->subcommand()) m = m->subcommand();
  return *m;
}

using Check = std::function<void(const Matches& root, const Matches& leaf)>;

struct ParseCase {
  std::string line;
  ParseOutcome::Kind kind;
  Check check = nullptr;
  std::string error_part = {};  // for usage errors
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    auto end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(start, end - start);
    // "_" stands for an empty word; "~" for a blank inside one.
    if (word == "_") word.clear();
    for (auto& c : word) c = c == '~' ? ' ' : c;
    words.push_back(word);
    start = end + 1;
  }
  return words;
}

using K = ParseOutcome::Kind;
using Texts = std::vector<std::string>;

const ParseCase cases[] = {
    // Global options anywhere, one value per id along the path.
    {"--json status", K::matched, [](auto& r, auto& l) { EXPECT_TRUE(r.flag("json")); EXPECT_TRUE(l.flag("json")); }},
    {"status --json", K::matched, [](auto& r, auto&) { EXPECT_TRUE(r.flag("json")); }},
    {"-dfj status", K::matched, [](auto& r, auto&) { EXPECT_TRUE(r.flag("debug") && r.flag("force") && r.flag("json")); }},
    {"status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u32("stats"), 0u); EXPECT_FALSE(r.text("repository")); }},
    {"--stats status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u32("stats"), 1u); }},
    {"--stats=2 status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u32("stats"), 2u); }},
    {"--stats 2 status", K::usage_error, nullptr, "unrecognized subcommand '2'"},
    {"--local --remote status", K::usage_error, nullptr, "cannot be used with"},
    {"status --remote --local", K::usage_error, nullptr, "cannot be used with"},
    {"-d --log-level debug status", K::usage_error, nullptr, "cannot be used with"},
    {"-d -s status", K::usage_error, nullptr, "cannot be used with"},
    {"--identity a --identity-token t status", K::usage_error, nullptr, "cannot be used with"},
    {"--identity-token t --access-token u status", K::matched,
     [](auto& r, auto&) { EXPECT_EQ(r.text("identity_token"), "t"); EXPECT_EQ(r.text("access_token"), "u"); }},
    {"--max-connections 4294967295 status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u32("max_connections"), 4294967295u); }},
    {"--max-connections 4294967296 status", K::usage_error, nullptr, "invalid value '4294967296'"},
    {"--max-connections=-1 status", K::usage_error, nullptr, "invalid value '-1'"},
    {"--max-connections +7 status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u32("max_connections"), 7u); }},
    {"--file-count-limit +5 status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u64("file_count_limit"), 5u); }},
    {"--file-size-limit 18446744073709551615 status", K::matched, nullptr},
    {"--file-size-limit 18446744073709551616 status", K::usage_error, nullptr, "invalid value"},
    {"--file-count-limit= status", K::usage_error, nullptr, "invalid value ''"},
    {"--search-limit 1x status", K::usage_error, nullptr, "invalid value '1x'"},
    {"--event-interval 0 status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.u64("event_interval"), 0u); }},
    {"--event-interval=-1 status", K::usage_error, nullptr, "invalid value '-1'"},
    {"--log-level x --log-level y status", K::usage_error, nullptr, "cannot be used multiple times"},
    {"--json status --json", K::matched, [](auto& r, auto&) { EXPECT_TRUE(r.flag("json")); }},
    {"--markdown-help", K::matched, [](auto& r, auto&) { EXPECT_TRUE(r.flag("markdown_help")); }},
    {"", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.subcommand(), nullptr); EXPECT_FALSE(r.flag("json")); }},
    {"--repository", K::usage_error, nullptr, "a value is required for '--repository <path>'"},
    {"--repository -x status", K::usage_error, nullptr, "tip: to pass '-x' as the value, write '--repository=-x'"},
    {"commit --link -fix m", K::usage_error, nullptr, "write '--link=-fix'"},
    {"diff -U -x", K::usage_error, nullptr, "write '-U=-x'"},
    {"--repository=-x status", K::matched, [](auto& r, auto&) { EXPECT_EQ(r.text("repository"), "-x"); }},
    // Subcommand flags that share a global id read the one value in both places.
    {"--dry-run branch switch main", K::matched, [](auto& r, auto& l) { EXPECT_TRUE(r.flag("dry_run")); EXPECT_TRUE(l.flag("dry_run")); }},
    {"branch switch main --dry-run", K::matched, [](auto& r, auto& l) { EXPECT_TRUE(r.flag("dry_run")); EXPECT_TRUE(l.flag("dry_run")); }},
    {"branch switch main --local", K::matched, [](auto& r, auto& l) { EXPECT_TRUE(r.flag("local")); EXPECT_TRUE(l.flag("local")); }},
    {"branch switch main", K::matched, [](auto& r, auto& l) { EXPECT_FALSE(r.flag("dry_run")); EXPECT_FALSE(l.flag("dry_run")); }},
    {"branch merge start x --dry-run", K::matched, [](auto& r, auto& l) { EXPECT_TRUE(r.flag("dry_run")); EXPECT_TRUE(l.flag("dry_run")); }},
    // Branch merge: optional subcommand beside a positional source.
    {"branch merge x", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "merge"); EXPECT_EQ(l.text("name"), "x"); }},
    {"branch merge abort", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "abort"); }},
    {"branch merge", K::usage_error, nullptr, "<[branch]|--id <branch-id>>"},
    {"branch merge --id 0123456789abcdef0123456789ABCDEF", K::matched, [](auto&, auto& l) { EXPECT_TRUE(l.text("id")); }},
    {"branch merge --id 0123456789abcdef0123456789abcde", K::usage_error, nullptr, "Invalid string length"},
    {"branch merge --id 01234g6789abcdef0123456789abcdef", K::usage_error, nullptr, "Invalid character 'g' at position 5"},
    {"branch merge x --id 0123456789abcdef0123456789abcdef", K::usage_error, nullptr, "cannot be used with"},
    {"branch merge --message m start x", K::matched,
     [](auto& r, auto& l) {
       EXPECT_EQ(r.subcommand()->subcommand()->text("message"), "m");
       EXPECT_FALSE(l.text("message"));
     }},
    {"branch merge resolve a mine", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("paths"), (Texts{"a", "mine"})); }},
    {"branch merge resolve", K::matched, nullptr},
    {"branch merge resolve theirs", K::usage_error, nullptr, "<[paths]...|--targets <file>>"},
    {"branch merge resolve mine a", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "mine"); }},
    {"branch merge into main msg", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("name"), "main"); EXPECT_EQ(l.text("message"), "msg"); }},
    // Merging into a branch named by identifier keeps the one positional word as the message.
    {"branch merge into --id 0123456789abcdef0123456789abcdef msg", K::matched,
     [](auto&, auto& l) { EXPECT_FALSE(l.text("name")); EXPECT_EQ(l.text("message"), "msg"); }},
    {"branch merge into main", K::usage_error, nullptr, "<MESSAGE>"},
    {"branch archive old --include-layers --layer p", K::usage_error, nullptr, "cannot be used with"},
    {"branch archive old --include-layers --link p", K::matched, nullptr},
    {"branch latest list 4294967295", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("limit"), 4294967295u); }},
    {"branch latest list -1", K::usage_error, nullptr, "unexpected argument '-1'"},
    {"branch latest", K::usage_error, nullptr, "Branch latest related commands"},
    {"branch diff --source feature", K::usage_error, nullptr, "<target>"},
    // Revision records.
    {"history 5", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("revision"), "5"); EXPECT_FALSE(l.u32("length")); }},
    {"history r 7", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("length"), 7u); }},
    {"history --branch main 5", K::usage_error, nullptr, "cannot be used with"},
    {"history --date 12", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u64("date"), 12u); }},
    {"commit m --link-message p1 m1 --link-message p2 m2", K::matched,
     [](auto&, auto& l) { EXPECT_EQ(l.texts("link_messages"), (Texts{"p1", "m1", "p2", "m2"})); }},
    {"commit m --link-message p", K::usage_error, nullptr, "2 values required"},
    {"commit m --link a --layer b", K::usage_error, nullptr, "cannot be used with"},
    {"commit", K::usage_error, nullptr, "<MESSAGE>"},
    {"commit _", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("message"), ""); }},
    {"sync --reset --forward-changes", K::usage_error, nullptr, "cannot be used with"},
    {"synchronize r", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "sync"); }},
    {"revision synchronize", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "sync"); }},
    {"revision cherry-pick abort", K::matched, nullptr},
    {"revision cherry-pick", K::usage_error, nullptr, "<revision>"},
    {"revision cherry-pick r --inherit-metadata a --inherit-metadata *", K::matched,
     [](auto&, auto& l) { EXPECT_EQ(l.texts("inherit_metadata"), (Texts{"a", "*"})); }},
    {"revision cherry-pick resolve a mine", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("paths"), (Texts{"a", "mine"})); }},
    {"revision cherry-pick resolve", K::usage_error, nullptr, "the following required arguments"},
    {"revision revert resolve theirs --targets f", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("targets"), "f"); }},
    {"revision find", K::usage_error, nullptr, "Find revision"},
    {"revision find number +18446744073709551615", K::matched, nullptr},
    {"revision find number 18446744073709551616", K::usage_error, nullptr, "invalid value"},
    {"revision bisect --start a", K::usage_error, nullptr, "--end <end_revision>"},
    {"revision diff r --path a --path b", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("path"), (Texts{"a", "b"})); }},
    {"revision metadata clear x", K::usage_error, nullptr, "unexpected argument 'x'"},
    // File family.
    {"file", K::usage_error, nullptr, "File commands"},
    {"file Info", K::usage_error, nullptr, "unrecognized subcommand 'Info'"},
    {"file dump --path p", K::matched, nullptr},
    {"file dump", K::usage_error, nullptr, "<--address <ADDRESS>|--path <PATH>>"},
    {"file obliterate --address a --path p", K::usage_error, nullptr, "cannot be used with"},
    {"file write --output o --revision r", K::usage_error, nullptr, "--path <PATH>"},
    {"file write --output o --address a --path p", K::matched, nullptr},
    {"file history f 5 --depth 0", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("length"), 5u); EXPECT_EQ(l.u32("depth"), 0u); }},
    {"file history f x", K::usage_error, nullptr, "invalid value 'x'"},
    {"file hash", K::matched, [](auto&, auto& l) { EXPECT_FALSE(l.optional_texts("paths")); }},
    {"file info", K::usage_error, nullptr, "the following required arguments"},
    {"file metadata get p k --revision r", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("key"), "k"); }},
    {"file metadata get p k x", K::usage_error, nullptr, "unexpected argument 'x'"},
    {"file metadata set p", K::matched, [](auto&, auto& l) { EXPECT_FALSE(l.optional_texts("pairs")); }},
    {"file dependency add a --tag x b", K::matched,
     [](auto&, auto& l) { EXPECT_EQ(l.texts("tags"), (Texts{"x", "b"})); EXPECT_TRUE(l.texts("dependencies").empty()); }},
    {"file dependency add a b --tag x --tag y z", K::matched,
     [](auto&, auto& l) { EXPECT_EQ(l.texts("dependencies"), (Texts{"b"})); EXPECT_EQ(l.texts("tags"), (Texts{"x", "y", "z"})); }},
    {"file dependency add a b --force=x", K::usage_error, nullptr, "unexpected value 'x'"},
    {"file dependency list", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("depth"), 0u); }},
    {"stage", K::usage_error, nullptr, "<[paths]...|--targets <file>>"},
    {"stage a --targets t", K::usage_error, nullptr, "cannot be used with"},
    {"stage move a b", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("to"), "b"); }},
    {"stage --case Keep a", K::usage_error, nullptr, "[possible values: error, keep, rename]"},
    {"stage --case keep a", K::matched, nullptr},
    {"dirty", K::matched, nullptr},
    {"dirty a --targets t", K::matched, nullptr},
    {"unstage", K::usage_error, nullptr, "the following required arguments"},
    {"reset a --mine", K::usage_error, nullptr, "--last-merged-from <branch>"},
    {"reset a --last-merged-from main --theirs --mine", K::usage_error, nullptr, "cannot be used with"},
    {"reset a --last-merged-from main", K::matched, nullptr},
    {"diff -U 0", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("context"), 0u); }},
    {"diff", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("context"), 3u); }},
    {"diff --context +5", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u32("context"), 5u); }},
    {"diff -U -1", K::usage_error, nullptr, "expected a non-negative integer; got '-1'"},
    {"diff -U abc", K::usage_error, nullptr, "expected a non-negative integer; got 'abc'"},
    {"diff -U 4294967296", K::usage_error, nullptr, "got '4294967296'"},
    {"diff a --targets t", K::usage_error, nullptr, "cannot be used with"},
    {"status --unstaged", K::matched, [](auto&, auto& l) { EXPECT_TRUE(l.flag("unstaged")); EXPECT_FALSE(l.flag("scan")); }},
    {"status a b --targets t", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("path"), (Texts{"a", "b"})); }},
    {"status", K::matched, [](auto&, auto& l) { EXPECT_FALSE(l.optional_texts("path")); }},
    // Repository, clone, link, lock, layer.
    {"clone u --root-file a --root-file b --dependency-tag t", K::matched,
     [](auto&, auto& l) { EXPECT_EQ(l.texts("root_files"), (Texts{"a", "b"})); EXPECT_EQ(l.text("vfs"), "none"); }},
    {"clone u --vfs Default", K::usage_error, nullptr, "[possible values: none, default, vrnf]"},
    {"clone u --shared-store-path p", K::usage_error, nullptr, "--use-shared-store"},
    {"clone u --branch main --revision 5", K::usage_error, nullptr, "cannot be used with"},
    {"repository create --shared-store-path x", K::usage_error, nullptr, "--use-shared-store"},
    {"repository verify --heal", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "verify"); }},
    {"repository verify fragment h --heal", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.spec()->name, "fragment"); }},
    {"repository dump --max-depth +3", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.u64("max_depth"), 3u); }},
    {"repository dump --max-depth=-1", K::usage_error, nullptr, "invalid value"},
    {"repository gc extra", K::usage_error, nullptr, "unexpected argument 'extra'"},
    {"repository gc --dry-run", K::matched, nullptr},
    {"repository update_path", K::usage_error, nullptr, "unrecognized subcommand 'update_path'"},
    {"repository metadata set k v --binary --numeric", K::usage_error, nullptr, "cannot be used with"},
    {"repository instance", K::usage_error, nullptr, "Instance management"},
    {"link add a b", K::usage_error, nullptr, "<source_path>"},
    {"link list --staged", K::matched, [](auto&, auto& l) { EXPECT_TRUE(l.flag("staged")); }},
    {"lock acquire", K::usage_error, nullptr, "<[paths]...|--branch <branch>>"},
    {"lock acquire a --branch b c", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("paths"), (Texts{"a", "c"})); }},
    {"lock query x", K::usage_error, nullptr, "unexpected argument 'x'"},
    {"lock status --owner o", K::usage_error, nullptr, "unexpected argument '--owner'"},
    {"layer add a b", K::usage_error, nullptr, "<path>"},
    {"layer list x", K::usage_error, nullptr, "unexpected argument 'x'"},
    // Small groups.
    {"service set-use-automatically TRUE", K::usage_error, nullptr, "[possible values: true, false]"},
    {"service set-use-automatically false", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.boolean("enabled"), false); }},
    {"service set-use-automatically", K::usage_error, nullptr, "<enabled>"},
    {"service set-executable _", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("executable"), ""); }},
    {"service set-executable", K::matched, [](auto&, auto& l) { EXPECT_FALSE(l.text("executable")); }},
    {"notification subscribe 4294967296", K::usage_error, nullptr, "invalid value"},
    {"notification subscribe 4294967295", K::matched, nullptr},
    {"completions zsh", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.text("shell"), "zsh"); EXPECT_FALSE(l.text("path")); }},
    {"shared-store create u --make-default", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.boolean("make_default"), true); }},
    {"shared-store create u --make-default false", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.boolean("make_default"), false); }},
    {"shared-store create u", K::matched, [](auto&, auto& l) { EXPECT_FALSE(l.boolean("make_default")); }},
    {"shared-store create --make-default u", K::usage_error, nullptr, "invalid value 'u'"},
    {"shared-store list --include-instances", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.boolean("include_instances"), true); }},
    {"shared-store list --include-instances true", K::matched, nullptr},
    {"logfile info", K::matched, nullptr},
    {"auth info --with-token", K::matched, [](auto&, auto& l) { EXPECT_TRUE(l.flag("with_identity_token")); }},
    {"auth list x", K::usage_error, nullptr, "unexpected argument 'x'"},
    {"login --token-type api-key", K::matched, nullptr},
    // Help and version.
    {"status --help", K::help}, {"help branch merge", K::help}, {"--version", K::version}, {"-V", K::version},
    {"help nothing", K::usage_error, nullptr, "unrecognized subcommand 'nothing'"},
    {"-- status", K::usage_error, nullptr, "unrecognized subcommand 'status'"},
    {"status -- --scan", K::matched, [](auto&, auto& l) { EXPECT_EQ(l.texts("path"), (Texts{"--scan"})); EXPECT_FALSE(l.flag("scan")); }},
};

TEST(ParserTest, CommandLinesMatchTheGrammar) {
  CommandSpec root = build_cli_command();
  for (const auto& c : cases) {
    SCOPED_TRACE("murv " + c.line);
    ParseOutcome outcome = match_command_line(root, split(c.line));
    ASSERT_EQ(outcome.kind, c.kind) << outcome.text;
    if (c.kind == K::usage_error) {
      EXPECT_EQ(outcome.exit_code, 2);
      EXPECT_TRUE(outcome.to_stderr);
      // Reports are styled; compare against the text without its sequences.
      std::string plain;
      for (std::size_t i = 0; i < outcome.text.size(); ++i) {
        if (outcome.text[i] == '\x1b') {
          while (i < outcome.text.size() && outcome.text[i] != 'm') ++i;
          continue;
        }
        plain += outcome.text[i];
      }
      EXPECT_NE(plain.find(c.error_part), std::string::npos) << plain;
    }
    if (c.check && outcome.matches) c.check(*outcome.matches, leaf(*outcome.matches));
  }
}

TEST(ParserTest, NonUtf8TextIsRefused) {
  CommandSpec root = build_cli_command();
  ParseOutcome outcome = match_command_line(root, std::vector<std::string>{"commit", "\xff\xfe"});
  ASSERT_EQ(outcome.kind, K::usage_error);
  EXPECT_NE(outcome.text.find("invalid UTF-8 was detected"), std::string::npos);
}

TEST(ParserTest, ReadingAnUndeclaredIdStopsTheProgram) {
  CommandSpec root = build_cli_command();
  ParseOutcome outcome = match_command_line(root, std::vector<std::string>{"status"});
  ASSERT_TRUE(outcome.matches);
  EXPECT_DEATH((void)outcome.matches->flag("no_such_id"), "Mismatch between definition and access of `no_such_id`");
  EXPECT_DEATH((void)outcome.matches->text("json"), "Mismatch between definition and access of `json`");
}

}  // namespace
}  // namespace murv::client
