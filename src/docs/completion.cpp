// Generates the bash, zsh, fish and PowerShell completion scripts.
#include "docs/completion.h"

#include "docs/flag_words.h"

namespace brindle::docs {

namespace {

struct Entry {
  std::vector<std::string> names;  // long name, then alias
  std::string summary;
  std::vector<cli::FlagSpec> flags;  // with the help flag last
  bool files = true;                 // positional arguments are file names
};

std::vector<Entry> entries(std::span<const cli::Command* const> commands,
                           const std::vector<cli::ExtraCommand>& extras) {
  std::vector<Entry> out;
  for (const cli::Command* c : commands) {
    Entry e;
    e.names.emplace_back(c->name);
    if (!c->alias.empty()) e.names.emplace_back(c->alias);
    e.summary = c->summary;
    e.flags = c->FlagSpecs();
    e.flags.push_back(HelpFlag());
    out.push_back(std::move(e));
  }
  for (const auto& x : extras) {
    Entry e;
    e.names.push_back(x.name);
    e.summary = x.summary;
    e.flags = x.flags;
    e.flags.push_back(HelpFlag());
    e.files = false;
    out.push_back(std::move(e));
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

std::vector<std::string> allNames(const std::vector<Entry>& es) {
  std::vector<std::string> names;
  for (const auto& e : es) names.insert(names.end(), e.names.begin(), e.names.end());
  return names;
}

std::vector<std::string> tableNames(std::span<const cli::Command* const> commands) {
  std::vector<std::string> names;
  for (const cli::Command* c : commands) {
    names.emplace_back(c->name);
    if (!c->alias.empty()) names.emplace_back(c->alias);
  }
  return names;
}

// Text for a bracketed zsh description: brackets and colons escaped.
std::string zshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Text as a single-quoted PowerShell string ('it''s').
std::string psQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string psList(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const auto& i : items) quoted.push_back(psQuote(i));
  return "@(" + join(quoted, ", ") + ")";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string BashCompletion(std::span<const cli::Command* const> commands,
                           const std::vector<cli::ExtraCommand>& extras) {
  std::vector<Entry> es = entries(commands, extras);
  std::string s =
      "# bash completion for brindle, generated from its command table; do not edit.\n"
      "_brindle() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  # COMP_WORDBREAKS splits --flag=value at the equals sign.\n"
      "  if [[ $cur == = ]]; then\n"
      "    cur=\n"
      "  elif [[ $prev == = ]] && (( COMP_CWORD > 2 )); then\n"
      "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  fi\n"
      "  COMPREPLY=()\n"
      "  if (( COMP_CWORD == 1 )); then\n"
      "    COMPREPLY=($(compgen -W " +
      ShellQuote(join(allNames(es), " ") + " help --help --version") +
      " -- \"$cur\"))\n"
      "    return 0\n"
      "  fi\n"
      "  local flags= files=1\n"
      "  case ${COMP_WORDS[1]} in\n"
      "    help|-h|-help|--help)\n"
      "      (( COMP_CWORD == 2 )) && COMPREPLY=($(compgen -W " +
      ShellQuote(join(tableNames(commands), " ")) +
      " -- \"$cur\"))\n"
      "      return 0 ;;\n";
  for (const auto& e : es) {
    s += "    " + join(e.names, "|") + ")\n";
    std::vector<std::string> spellings;
    std::string valueCases;
    for (const auto& f : e.flags) {
      FlagWords w = WordsFor(f);
      spellings.insert(spellings.end(), w.spellings.begin(), w.spellings.end());
      if (!w.takesValue) continue;
      // The parser takes one or two dashes before any name.
      std::vector<std::string> forms;
      for (const auto& n : f.names) {
        forms.push_back("-" + n);
        forms.push_back("--" + n);
      }
      valueCases += "        " + join(forms, "|") + ")\n          ";
      switch (w.hint) {
        case ValueHint::kChoices:
          valueCases += "COMPREPLY=($(compgen -W " + ShellQuote(join(f.choices, " ")) + " -- \"$cur\"))";
          break;
        case ValueHint::kFile:
          valueCases += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
          break;
        case ValueHint::kFolder:
          valueCases += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
          break;
        case ValueHint::kNone:
          valueCases += ":";
          break;
      }
      valueCases += "\n          return 0 ;;\n";
    }
    s += "      flags=" + ShellQuote(join(spellings, " ")) + "\n";
    if (!e.files) s += "      files=\n";
    if (!valueCases.empty()) s += "      case $prev in\n" + valueCases + "      esac\n";
    s += "      ;;\n";
  }
  s += "    *) ;;\n"
       "  esac\n"
       "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
       "  elif [[ -n $files ]]; then\n"
       "    compopt -o filenames 2>/dev/null\n"
       "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "  fi\n"
       "  return 0\n"
       "}\n"
       "complete -F _brindle brindle\n";
  return s;
}

std::string ZshCompletion(std::span<const cli::Command* const> commands,
                          const std::vector<cli::ExtraCommand>& extras) {
  std::vector<Entry> es = entries(commands, extras);
  std::string s =
      "#compdef brindle\n"
      "# zsh completion for brindle, generated from its command table; do not edit.\n"
      "_brindle() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const auto& e : es) {
    for (const auto& n : e.names) s += "    " + ShellQuote(n + ":" + zshDescription(e.summary)) + "\n";
  }
  s += "    'help:show the help of a command'\n"
       "  )\n"
       "  if (( CURRENT == 2 )); then\n"
       "    _describe -t commands 'brindle command' commands\n"
       "    return\n"
       "  fi\n"
       "  local cmd=${words[2]}\n"
       "  shift words\n"
       "  (( CURRENT-- ))\n"
       "  case $cmd in\n"
       "    (help)\n"
       "      (( CURRENT == 2 )) && _describe -t commands 'brindle command' commands\n"
       "      ;;\n";
  for (const auto& e : es) {
    s += "    (" + join(e.names, "|") + ")\n      _arguments -S";
    for (const auto& f : e.flags) {
      FlagWords w = WordsFor(f);
      std::string exclusion = "(" + join(w.spellings, " ") + ")";
      std::string action;
      if (w.takesValue) {
        std::string meta = zshDescription(f.meta.empty() ? std::string(cli::FlagKindWord(f.kind)) : f.meta);
        switch (w.hint) {
          case ValueHint::kChoices:
            action = ":" + meta + ":(" + join(f.choices, " ") + ")";
            break;
          case ValueHint::kFile:
            action = ":" + meta + ":_files";
            break;
          case ValueHint::kFolder:
            action = ":" + meta + ":_files -/";
            break;
          case ValueHint::kNone:
            action = ":" + meta + ": ";
            break;
        }
      }
      for (const auto& sp : w.spellings) {
        std::string form = sp + (w.takesValue ? (sp.size() == 2 ? "+" : "=") : "");
        s += " \\\n        " +
             ShellQuote(exclusion + form + "[" + zshDescription(FlagSummary(f)) + "]" + action);
      }
    }
    s += e.files ? " \\\n        '*:file:_files'\n" : "\n";
    s += "      ;;\n";
  }
  s += "  esac\n"
       "}\n"
       "_brindle \"$@\"\n";
  return s;
}

std::string FishCompletion(std::span<const cli::Command* const> commands,
                           const std::vector<cli::ExtraCommand>& extras) {
  std::vector<Entry> es = entries(commands, extras);
  std::string s =
      "# fish completion for brindle, generated from its command table; do not edit.\n"
      "complete -c brindle -f\n"
      "complete -c brindle -n __fish_use_subcommand -a help -d 'show the help of a command'\n"
      "complete -c brindle -n '__fish_seen_subcommand_from help' -a " +
      ShellQuote(join(tableNames(commands), " ")) + "\n";
  for (const auto& e : es) {
    for (const auto& n : e.names) {
      s += "complete -c brindle -n __fish_use_subcommand -a " + ShellQuote(n) + " -d " +
           ShellQuote(e.summary) + "\n";
    }
  }
  for (const auto& e : es) {
    std::string when = " -n " + ShellQuote("__fish_seen_subcommand_from " + join(e.names, " "));
    if (e.files) s += "complete -c brindle" + when + " -F\n";
    for (const auto& f : e.flags) {
      FlagWords w = WordsFor(f);
      std::string line = "complete -c brindle" + when;
      for (const auto& n : f.names) line += (n.size() == 1 ? " -s " : " -l ") + n;
      if (w.takesValue) {
        switch (w.hint) {
          case ValueHint::kChoices:
            line += " -x -a " + ShellQuote(join(f.choices, " "));
            break;
          case ValueHint::kFile:
          case ValueHint::kFolder:
            line += " -r -F";
            break;
          case ValueHint::kNone:
            line += " -x";
            break;
        }
      }
      s += line + " -d " + ShellQuote(FlagSummary(f)) + "\n";
    }
  }
  return s;
}

}  // namespace brindle::docs

namespace brindle::docs {

std::string PowerShellCompletion(std::span<const cli::Command* const> commands,
                                 const std::vector<cli::ExtraCommand>& extras) {
  std::vector<Entry> es = entries(commands, extras);
  std::string s =
      "# PowerShell completion for brindle, generated from its command table; do not edit.\n"
      "# Load it with: . ./brindle.ps1 (for example from $PROFILE).\n"
      "$brindleCommands = [ordered]@{}\n";
  for (const auto& e : es) {
    s += "$e = @{\n  Summary = " + psQuote(e.summary) + "\n  Files = " + (e.files ? "$true" : "$false") +
         "\n  Flags = [ordered]@{\n";
    std::string values, paths;
    std::vector<std::string> pathForms;
    for (const auto& f : e.flags) {
      FlagWords w = WordsFor(f);
      for (const auto& sp : w.spellings) s += "    " + psQuote(sp) + " = " + psQuote(FlagSummary(f)) + "\n";
      if (!w.takesValue) continue;
      // The parser takes one or two dashes before any name.
      std::vector<std::string> forms;
      for (const auto& n : f.names) {
        forms.push_back("-" + n);
        forms.push_back("--" + n);
      }
      if (w.hint == ValueHint::kChoices) {
        for (const auto& form : forms) values += "    " + psQuote(form) + " = " + psList(f.choices) + "\n";
      } else {
        pathForms.insert(pathForms.end(), forms.begin(), forms.end());
      }
    }
    s += "  }\n  Choices = @{\n" + values + "  }\n  TakesValue = " + psList(pathForms) + "\n}\n";
    for (const auto& n : e.names) s += "$brindleCommands[" + psQuote(n) + "] = $e\n";
  }
  s +=
      "$brindleTableNames = " + psList(tableNames(commands)) +
      "\n"
      "# Each command's table is a hashtable; Choices are the fixed values of a flag, TakesValue the flags\n"
      "# whose value is a path or free text.\n"
      "$brindleCompleter = {\n"
      "  param($wordToComplete, $commandAst, $cursorPosition)\n"
      "  $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -le $cursorPosition } "
      "|\n"
      "    ForEach-Object { $_.Extent.Text })\n"
      "  # The word being typed is not one of the words before it.\n"
      "  if ($wordToComplete -ne '' -and $words.Count -gt 0 -and $words[-1] -eq $wordToComplete) {\n"
      "    $words = @($words | Select-Object -SkipLast 1)\n"
      "  }\n"
      "  $offer = {\n"
      "    param($candidates, $kind, $tips)\n"
      "    foreach ($c in $candidates) {\n"
      "      if ($c -like \"$wordToComplete*\") {\n"
      "        $tip = if ($tips -and $tips[$c]) { $tips[$c] } else { $c }\n"
      "        [System.Management.Automation.CompletionResult]::new($c, $c, $kind, $tip)\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "  if ($words.Count -le 1) {\n"
      "    $tips = @{}\n"
      "    foreach ($n in $brindleCommands.Keys) { $tips[$n] = $brindleCommands[$n].Summary }\n"
      "    & $offer (@($brindleCommands.Keys) + @('help', '--help', '--version')) 'Command' $tips\n"
      "    return\n"
      "  }\n"
      "  $command = $words[1]\n"
      "  if ($command -in @('help', '-h', '-help', '--help')) {\n"
      "    if ($words.Count -eq 2) { & $offer $brindleTableNames 'Command' $null }\n"
      "    return\n"
      "  }\n"
      "  $entry = $brindleCommands[$command]\n"
      "  if (-not $entry) { return }\n"
      "  # --flag=value: the values of the flag, each with the flag in front.\n"
      "  if ($wordToComplete -match '^(--?[^=]+)=(.*)$') {\n"
      "    $flag = $Matches[1]\n"
      "    $choices = $entry.Choices[$flag]\n"
      "    if ($choices) {\n"
      "      & $offer @($choices | ForEach-Object { \"$flag=$_\" }) 'ParameterValue' $null\n"
      "    }\n"
      "    return\n"
      "  }\n"
      "  $previous = if ($words.Count -gt 2) { $words[-1] } else { '' }\n"
      "  if ($entry.Choices.ContainsKey($previous)) {\n"
      "    & $offer $entry.Choices[$previous] 'ParameterValue' $null\n"
      "    return\n"
      "  }\n"
      "  # A file, a folder or free text: PowerShell's own completion of paths.\n"
      "  if ($previous -in $entry.TakesValue) { return }\n"
      "  if ($wordToComplete -like '-*') {\n"
      "    & $offer @($entry.Flags.Keys) 'ParameterName' $entry.Flags\n"
      "  }\n"
      "}.GetNewClosure()\n"
      "Register-ArgumentCompleter -Native -CommandName brindle, brindle.exe -ScriptBlock $brindleCompleter\n";
  return s;
}

}  // namespace brindle::docs
