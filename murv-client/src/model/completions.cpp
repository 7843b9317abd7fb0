#include "murv-client/src/model/completions.hpp"

#include <fmt/format.h>

namespace murv::client {

namespace {

struct Candidate {
  std::string word;
  std::string help;
};

struct Option {
  std::string long_name;
  char short_name = 0;
  bool takes_value = false;
  std::vector<std::string> values;  // possible values, when listed
  std::string help;
};

// One command node as the scripts see it.
struct Node {
  std::string id;  // path joined with "__"
  std::vector<Candidate> subcommands;
  std::vector<Option> options;
};

struct Transition {
  std::string from;
  std::string word;
  std::string to;
};

struct Flat {
  std::vector<Node> nodes;
  std::vector<Transition> transitions;
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void flatten(const CommandSpec& spec, const std::string& id, Flat& flat) {
  Node node{id, {}, {}};
  for (const auto& sub : spec.subcommands) {
    if (sub.hidden) continue;
    std::string child = id + "__" + sub.name;
    node.subcommands.push_back({sub.name, first_line(sub.about)});
    flat.transitions.push_back({id, sub.name, child});
    for (const auto& alias : sub.aliases) {
      node.subcommands.push_back({alias, first_line(sub.about)});
      flat.transitions.push_back({id, alias, child});
    }
  }
  if (!spec.subcommands.empty()) node.subcommands.push_back({"help", "Print this help or the help of the given subcommand"});
  for (const auto& arg : spec.args) {
    if (arg.hidden || arg.is_positional()) continue;
    Option option{arg.long_name, arg.short_name, arg.takes_value(), {}, first_line(arg.help)};
    for (const auto& v : arg.possible_values) option.values.push_back(v.name);
    if (arg.type == ValueType::boolean && arg.kind != ArgKind::flag) option.values = {"true", "false"};
    node.options.push_back(std::move(option));
  }
  node.options.push_back({"help", 'h', false, {}, "Print help"});
  if (!spec.version.empty()) node.options.push_back({"version", 'V', false, {}, "Print the version"});
  flat.nodes.push_back(std::move(node));
  for (const auto& sub : spec.subcommands) {
    if (!sub.hidden) flatten(sub, id + "__" + sub.name, flat);
  }
}

Flat flatten_tree(const CommandSpec& root) {
  Flat flat;
  flatten(root, "murv", flat);
  return flat;
}

// Quoting for single-quoted strings in each shell.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string doubled_quote(std::string_view text) {  // elvish and powershell: '' inside '...'
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string fish_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string zsh_item(std::string_view word, std::string_view help) {
  std::string escaped;
  for (char c : word) {
    if (c == ':') escaped += '\\';
    escaped += c;
  }
  return sh_quote(help.empty() ? escaped : escaped + ":" + std::string(help));
}

std::string joined_values(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : " ") + v;
  return out;
}

std::string bash_script(const Flat& flat) {
  std::string out =
      "_murv() {\n"
      "    local i cur prev opts cmd\n"
      "    COMPREPLY=()\n"
      "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    cmd=\"\"\n"
      "    for i in \"${COMP_WORDS[@]:0:COMP_CWORD}\"; do\n"
      "        if [[ -z \"${cmd}\" ]]; then\n"
      "            cmd=\"murv\"\n"
      "            continue\n"
      "        fi\n"
      "        case \"${cmd},${i}\" in\n";
  for (const auto& t : flat.transitions) {
    out += fmt::format("            {})\n                cmd={}\n                ;;\n", sh_quote(t.from + "," + t.word),
                       sh_quote(t.to));
  }
  out += "            *)\n                ;;\n        esac\n    done\n\n    case \"${cmd}\" in\n";
  for (const auto& node : flat.nodes) {
    std::string words;
    for (const auto& o : node.options) {
      if (o.short_name) words += fmt::format("-{} ", o.short_name);
      words += fmt::format("--{} ", o.long_name);
    }
    for (const auto& s : node.subcommands) words += s.word + " ";
    if (!words.empty()) words.pop_back();
    out += fmt::format("        {})\n            opts={}\n            case \"${{prev}}\" in\n", sh_quote(node.id),
                       sh_quote(words));
    for (const auto& o : node.options) {
      if (!o.takes_value) continue;
      std::string pattern = "--" + o.long_name + (o.short_name ? fmt::format("|-{}", o.short_name) : "");
      std::string reply = o.values.empty() ? "$(compgen -f -- \"${cur}\")"
                                           : fmt::format("$(compgen -W {} -- \"${{cur}}\")", sh_quote(joined_values(o.values)));
      out += fmt::format("                {})\n                    COMPREPLY=({})\n                    return 0\n"
                         "                    ;;\n",
                         pattern, reply);
    }
    out += "                *)\n                    ;;\n            esac\n"
           "            COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n            return 0\n            ;;\n";
  }
  out += "    esac\n}\n\ncomplete -F _murv -o bashdefault -o default murv\n";
  return out;
}

std::string zsh_script(const Flat& flat) {
  std::string out =
      "#compdef murv\n\n"
      "_murv() {\n"
      "    local node=murv word i\n"
      "    for (( i = 2; i < CURRENT; i++ )); do\n"
      "        word=${words[i]}\n"
      "        case \"${node},${word}\" in\n";
  for (const auto& t : flat.transitions) {
    out += fmt::format("            {}) node={} ;;\n", sh_quote(t.from + "," + t.word), sh_quote(t.to));
  }
  out += "        esac\n    done\n\n    case \"${node},${words[CURRENT-1]}\" in\n";
  for (const auto& node : flat.nodes) {
    for (const auto& o : node.options) {
      if (!o.takes_value) continue;
      std::string action = o.values.empty() ? "_files" : "compadd -- " + joined_values(o.values);
      out += fmt::format("        {}) {}; return ;;\n", sh_quote(node.id + ",--" + o.long_name), action);
    }
  }
  out += "    esac\n\n    local -a candidates\n    case \"${node}\" in\n";
  for (const auto& node : flat.nodes) {
    out += fmt::format("        {})\n            candidates=(\n", sh_quote(node.id));
    for (const auto& s : node.subcommands) out += fmt::format("                {}\n", zsh_item(s.word, s.help));
    for (const auto& o : node.options) {
      out += fmt::format("                {}\n", zsh_item("--" + o.long_name, o.help));
      if (o.short_name) out += fmt::format("                {}\n", zsh_item(fmt::format("-{}", o.short_name), o.help));
    }
    out += "            )\n            ;;\n";
  }
  out += "    esac\n    _describe -t commands 'murv' candidates\n}\n\n"
         "if [ \"$funcstack[1]\" = \"_murv\" ]; then\n    _murv \"$@\"\nelse\n    compdef _murv murv\nfi\n";
  return out;
}

std::string fish_script(const Flat& flat) {
  std::string out =
      "function __murv_node\n"
      "    set -l node murv\n"
      "    for word in (commandline -opc)[2..-1]\n"
      "        switch \"$node,$word\"\n";
  for (const auto& t : flat.transitions) {
    out += fmt::format("            case {}\n                set node {}\n", fish_quote(t.from + "," + t.word),
                       fish_quote(t.to));
  }
  out += "        end\n    end\n    echo $node\nend\n\ncomplete -c murv -f\n";
  for (const auto& node : flat.nodes) {
    std::string condition = fish_quote(fmt::format("test (__murv_node) = {}", node.id));
    for (const auto& s : node.subcommands) {
      out += fmt::format("complete -c murv -n {} -a {} -d {}\n", condition, fish_quote(s.word), fish_quote(s.help));
    }
    for (const auto& o : node.options) {
      std::string line = fmt::format("complete -c murv -n {} -l {}", condition, o.long_name);
      if (o.short_name) line += fmt::format(" -s {}", o.short_name);
      if (o.takes_value) line += o.values.empty() ? " -r -F" : fmt::format(" -r -f -a {}", fish_quote(joined_values(o.values)));
      out += fmt::format("{} -d {}\n", line, fish_quote(o.help));
    }
  }
  return out;
}

std::string elvish_script(const Flat& flat) {
  std::string out =
      "use str\n\n"
      "var murv-transitions = [\n";
  for (const auto& t : flat.transitions) {
    out += fmt::format("    &{}={}\n", doubled_quote(t.from + "," + t.word), doubled_quote(t.to));
  }
  out += "]\n\nvar murv-candidates = [\n";
  for (const auto& node : flat.nodes) {
    out += fmt::format("    &{}=[\n", doubled_quote(node.id));
    for (const auto& s : node.subcommands) {
      out += fmt::format("        [{} {}]\n", doubled_quote(s.word), doubled_quote(s.help));
    }
    for (const auto& o : node.options) {
      out += fmt::format("        [{} {}]\n", doubled_quote("--" + o.long_name), doubled_quote(o.help));
      if (o.short_name) out += fmt::format("        [{} {}]\n", doubled_quote(fmt::format("-{}", o.short_name)), doubled_quote(o.help));
    }
    out += "    ]\n";
  }
  out +=
      "]\n\n"
      "set edit:completion:arg-completer[murv] = {|@words|\n"
      "    var node = murv\n"
      "    for word $words[1..-1] {\n"
      "        var key = $node','$word\n"
      "        if (has-key $murv-transitions $key) {\n"
      "            set node = $murv-transitions[$key]\n"
      "        }\n"
      "    }\n"
      "    if (has-key $murv-candidates $node) {\n"
      "        for pair $murv-candidates[$node] {\n"
      "            edit:complex-candidate $pair[0] &display=$pair[0]'  '$pair[1]\n"
      "        }\n"
      "    }\n"
      "}\n";
  return out;
}

std::string powershell_script(const Flat& flat) {
  std::string out =
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n\n"
      "Register-ArgumentCompleter -Native -CommandName 'murv' -ScriptBlock {\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n\n"
      "    $transitions = @{\n";
  for (const auto& t : flat.transitions) {
    out += fmt::format("        {} = {}\n", doubled_quote(t.from + "," + t.word), doubled_quote(t.to));
  }
  out +=
      "    }\n"
      "    $node = 'murv'\n"
      "    foreach ($element in $commandAst.CommandElements | Select-Object -Skip 1) {\n"
      "        if ($element -isnot [StringConstantExpressionAst] -or $element.Value -eq $wordToComplete) { break }\n"
      "        $key = $node + ',' + $element.Value\n"
      "        if ($transitions.ContainsKey($key)) { $node = $transitions[$key] }\n"
      "    }\n\n"
      "    $completions = @(switch ($node) {\n";
  for (const auto& node : flat.nodes) {
    out += fmt::format("        {} {{\n", doubled_quote(node.id));
    auto result = [&](const std::string& word, const std::string& help, const char* type) {
      out += fmt::format("            [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
                         doubled_quote(word), type, doubled_quote(help.empty() ? word : help));
    };
    for (const auto& s : node.subcommands) result(s.word, s.help, "ParameterValue");
    for (const auto& o : node.options) {
      result("--" + o.long_name, o.help, "ParameterName");
      if (o.short_name) result(fmt::format("-{}", o.short_name), o.help, "ParameterName");
    }
    out += "            break\n        }\n";
  }
  out +=
      "    })\n\n"
      "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
      "        Sort-Object -Property ListItemText\n"
      "}\n";
  return out;
}

}  // namespace

std::optional<Shell> shell_from_name(std::string_view name) {
  if (name == "bash") return Shell::bash;
  if (name == "elvish") return Shell::elvish;
  if (name == "fish") return Shell::fish;
  if (name == "powershell") return Shell::powershell;
  if (name == "zsh") return Shell::zsh;
  return std::nullopt;
}

std::string_view completion_file_name(Shell shell) {
  switch (shell) {
    case Shell::bash: return "murv.bash";
    case Shell::elvish: return "murv.elv";
    case Shell::fish: return "murv.fish";
    case Shell::powershell: return "_murv.ps1";
    case Shell::zsh: return "_murv";
  }
  return "murv";
}

std::string generate_completions(Shell shell, const CommandSpec& root) {
  Flat flat = flatten_tree(root);
  switch (shell) {
    case Shell::bash: return bash_script(flat);
    case Shell::elvish: return elvish_script(flat);
    case Shell::fish: return fish_script(flat);
    case Shell::powershell: return powershell_script(flat);
    case Shell::zsh: return zsh_script(flat);
  }
  return {};
}

}  // namespace murv::client
