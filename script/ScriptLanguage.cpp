#include "ScriptLanguage.h"

#include <cctype>

#include "G2_LogTexts.h"
#include "ScriptTexts.h"
#include "TerminalText.h"

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A decimal number from 0 to max; no sign, no other characters.
bool Number(std::string_view word, int max, int& value) {
  if (word.empty() || word.size() > 6) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

// 0 to maxSlot, or A to D in either case.
bool Slot(std::string_view word, int maxSlot, int& slot) {
  if (word.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (c >= 'A' && c <= 'D') {
      slot = c - 'A';
      return true;
    }
  }
  return Number(word, maxSlot, slot);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits, with or without 0x in front.
bool HexByte(std::string_view word, uint8_t& byte) {
  if (word.size() == 4 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  if (word.size() != 2) return false;
  const int high = HexDigit(word[0]), low = HexDigit(word[1]);
  if (high < 0 || low < 0) return false;
  byte = static_cast<uint8_t>(high << 4 | low);
  return true;
}

std::string Quoted(std::string_view word) {
  std::string quoted(1, '"');
  quoted += EchoText(word);
  quoted += '"';
  return quoted;
}

// How much of a failure's reason is shown.
constexpr size_t ReasonMaxCharacters = 3 * 4096;

}  // namespace

bool ScriptNumber(std::string_view word, int max, int& value) { return Number(word, max, value); }

std::string QuotedWord(std::string_view word) { return Quoted(word); }

bool SplitWords(std::string_view line, std::vector<TScriptWord>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;  // a comment runs to the end of the line
    TScriptWord word;
    word.Begin = i;
    while (i < line.size() && !IsSpace(line[i])) {
      if (line[i] != '"') {
        word.Text += line[i++];
        continue;
      }
      word.Quoted = true;
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        error = ScriptTexts::UnterminatedQuote;
        return false;
      }
      word.Text.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    word.End = i;
    words.push_back(std::move(word));
  }
  return true;
}

std::string TScriptActionEntry::Usage() const {
  std::string usage = Name;
  for (const TScriptArg& arg : Args) {
    usage += ' ';
    usage += arg.Optional ? std::string("[") + arg.Name + "]" : std::string(arg.Name);
  }
  return usage;
}

const TScriptActionEntry* FindScriptAction(std::string_view name) {
  for (const TScriptActionEntry& entry : ScriptActions())
    if (name == entry.Name) return &entry;
  return nullptr;
}

namespace {

// Reads an action's words after its name, one argument of its entry at a time.
class TArgumentReader {
 public:
  TArgumentReader(std::string_view line, const std::vector<TScriptWord>& words,
                  const std::string& source, TScriptAction& action, std::string& error)
      : Line(line), Words(words), Source(source), Action(action), Error(error) {}

  bool ReadAll() {
    const std::vector<TScriptArg>& args = Action.Entry->Args;
    for (size_t i = 0; i < args.size(); ++i) {
      if (Next >= Words.size()) {
        if (!args[i].Optional) return Usage();
        Action.Numbers.push_back(-1);
        continue;
      }
      const bool forceFollows = i + 1 < args.size() && args[i + 1].Kind == TScriptArgKind::Force;
      if (!Read(args[i], forceFollows)) return false;
    }
    return Next == Words.size() || Usage();
  }

 private:
  bool Read(const TScriptArg& arg, bool forceFollows) {
    switch (arg.Kind) {
      case TScriptArgKind::Slot:
        return ReadNumber(arg, Slot(Word(), 3, Value), ScriptTexts::SlotRange);
      case TScriptArgKind::SlotOrPerformance:
        return ReadNumber(arg, Slot(Word(), 4, Value), ScriptTexts::SlotOrPerformanceRange);
      case TScriptArgKind::Byte:
        return ReadNumber(arg, Number(Word(), 255, Value),
                          std::string(ScriptTexts::NumberRange) + "255");
      case TScriptArgKind::Variation:
        return ReadNumber(arg, Number(Word(), 7, Value),
                          std::string(ScriptTexts::NumberRange) + "7");
      case TScriptArgKind::Mode:
        return ReadNumber(arg, Number(Word(), 1, Value),
                          std::string(ScriptTexts::NumberRange) + "1");
      case TScriptArgKind::Seconds:
        return ReadNumber(arg, Number(Word(), 999999, Value) && Value >= 1,
                          ScriptTexts::SecondsRange);
      case TScriptArgKind::File:
        return ReadFile(forceFollows);
      case TScriptArgKind::Force:
        return ReadForce();
      case TScriptArgKind::HexBytes:
        return ReadHexBytes();
      case TScriptArgKind::Patch:
        return ReadPatch(arg);
    }
    return Usage();
  }

  const std::string& Word() const { return Words[Next].Text; }

  bool Usage() {
    Error = Source + ": " + ScriptTexts::UsageOf + Action.Entry->Usage();
    return false;
  }

  // A number read into Value, or a message that names its range.
  bool ReadNumber(const TScriptArg& arg, bool read, const std::string& range) {
    if (!read) {
      Error =
          Source + ": " + ScriptTexts::Bad + arg.What + " " + Quoted(Word()) + " (" + range + ")";
      return false;
    }
    Action.Numbers.push_back(Value);
    ++Next;
    return true;
  }

  // One quoted word, or the rest of the line as it stands, so that names with spaces work; an
  // unquoted --force at the end belongs to the action when it takes one.
  bool ReadFile(bool forceFollows) {
    size_t last = Words.size();
    if (forceFollows && last > Next + 1 && !Words.back().Quoted && Words.back().Text == "--force")
      --last;
    if (Words[Next].Quoted) {
      if (Next + 1 != last) return Usage();
      Action.Text = Word();
    } else {
      Action.Text =
          std::string(Line.substr(Words[Next].Begin, Words[last - 1].End - Words[Next].Begin));
    }
    if (Action.Text.empty()) return Usage();  // "" names no file
    Next = last;
    return true;
  }

  // A file, named by one word; unquoted, slot:A names a slot's last download and
  // slot:A@previous the one before. Standard input is the script's own, so "-" is refused.
  bool ReadPatch(const TScriptArg& arg) {
    TScriptPatch patch;
    const std::string_view word = Word();
    constexpr std::string_view slotPrefix = ScriptTexts::SlotPatch;
    constexpr std::string_view previous = ScriptTexts::PreviousPatch;
    bool read = true;
    if (Words[Next].Quoted || !(word == "-" || word.starts_with(slotPrefix))) {
      if (word.empty()) return Usage();  // "" names no file
      patch.File = word;
    } else if (word != "-") {
      std::string_view slot = word.substr(slotPrefix.size());
      patch.Previous = slot.ends_with(previous);
      if (patch.Previous) slot.remove_suffix(previous.size());
      read = Slot(slot, 3, patch.Slot);
    } else {
      read = false;
    }
    if (!read) {
      Error = Source + ": " + ScriptTexts::Bad + arg.What + " " + Quoted(word) + " (" +
              ScriptTexts::PatchForms + ")";
      return false;
    }
    Action.Patches.push_back(std::move(patch));
    ++Next;
    return true;
  }

  bool ReadForce() {
    if (Words[Next].Quoted || Word() != "--force") return Usage();
    Action.Numbers.push_back(1);
    ++Next;
    return true;
  }

  bool ReadHexBytes() {
    for (; Next < Words.size(); ++Next) {
      uint8_t byte = 0;
      if (!HexByte(Word(), byte)) {
        Error = Source + ": " + ScriptTexts::BadHexByte + Quoted(Word()) + ScriptTexts::HexByteForm;
        return false;
      }
      Action.Bytes.push_back(byte);
    }
    // A message no frame can carry is refused with the line, before anything is sent.
    if (!Action.Bytes.empty() && Action.Bytes.size() > G2::MaxPayloadLength(Action.Bytes[0])) {
      Error = Source + ": " + G2Text::MessageTooLong + std::to_string(Action.Bytes.size()) +
              G2Text::MessageTooLongBytes + std::to_string(G2::MaxPayloadLength(Action.Bytes[0])) +
              G2Text::MessageTooLongEnd;
      return false;
    }
    return true;
  }

  std::string_view Line;
  const std::vector<TScriptWord>& Words;
  const std::string& Source;
  TScriptAction& Action;
  std::string& Error;
  size_t Next = 1;  // the next word to read; the first is the action's name
  int Value = 0;    // the number read last
};

}  // namespace

bool ParseAction(std::string_view line, const std::string& source, TScriptAction& action,
                 std::string& error) {
  std::vector<TScriptWord> words;
  if (!SplitWords(line, words, error)) {
    error = source + ": " + error;
    return false;
  }
  if (words.empty()) {
    error = source + ": " + ScriptTexts::EmptyAction;
    return false;
  }
  const TScriptActionEntry* entry = FindScriptAction(words[0].Text);
  if (!entry) {
    error = source + ": " + ScriptTexts::UnknownAction + Quoted(words[0].Text);
    return false;
  }
  action = TScriptAction{};
  action.Entry = entry;
  action.Source = source;
  return TArgumentReader(line, words, source, action, error).ReadAll();
}

static_assert(MaxScriptLineLength == 327659, "ScriptTexts::LineTooLong names the limit");

bool WalkScript(std::string_view text, const std::function<bool(TScriptAction&)>& onAction,
                std::string& error) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  size_t lineNumber = 0;
  std::vector<TScriptWord> words;
  TScriptAction action;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::string source = ScriptTexts::ScriptLine + std::to_string(lineNumber);
    // Checked before the line is split, so that a runaway line costs nothing but this look.
    if (line.size() > MaxScriptLineLength) {
      error = source + ": " + ScriptTexts::LineTooLong;
      return false;
    }
    if (!SplitWords(line, words, error)) {
      error = source + ": " + error;
      return false;
    }
    if (words.empty()) continue;
    if (!ParseAction(line, source, action, error)) return false;
    if (!onAction(action)) return true;
  }
  return true;
}

bool ParseScript(std::string_view text, std::vector<TScriptAction>& actions, std::string& error) {
  return WalkScript(
      text,
      [&actions](TScriptAction& action) {
        actions.push_back(std::move(action));
        return true;
      },
      error);
}

std::string ActionFailure(const TScriptAction& action, const TActionResult& result) {
  const std::string where = action.Source + ": " + action.Entry->Name + ": ";
  switch (result.Status) {
    case TActionResult::TStatus::Done:
      return {};
    case TActionResult::TStatus::Skipped:
    case TActionResult::TStatus::BadFile:
      // Only files are skipped or refused here: an empty file sends nothing, which the user
      // asked for no more than for a file that cannot be used.
      return where + Quoted(action.Text) + " " +
             (result.Status == TActionResult::TStatus::Skipped
                  ? std::string(ScriptTexts::EmptyFile)
                  : ScriptTexts::CannotUpload + result.Reason);
    case TActionResult::TStatus::Failed:
      // A reason may name a whole path (a save's file and folder), so it is cut far later than
      // an echoed word.
      return where + EchoText(result.Reason, ReasonMaxCharacters);
  }
  return where;
}
