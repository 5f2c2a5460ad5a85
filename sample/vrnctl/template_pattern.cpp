#include "template_pattern.h"

#include <ctype.h>

namespace {

using Element = TemplatePattern::Element;

struct Token {
  const char* text;
  std::vector<Element> elements;
};

Element Text(const std::string& text, LineField field) { return {TemplatePattern::TEXT, field, text, 0, 0}; }
Element Digits(size_t min, size_t max, LineField field) { return {TemplatePattern::DIGITS, field, "", min, max}; }
Element Any(TemplatePattern::Kind kind, LineField field) { return {kind, field, "", 0, 0}; }

// The elements of `pattern`, all of them marked as `field`.
std::vector<Element> AsField(const TemplatePattern& pattern, LineField field) {
  std::vector<Element> out = pattern.elements;
  for (Element& e : out) e.field = field;
  return out;
}

// Expands `text` as the formatter does, one token after the other at its
// first occurrence in what is still literal text; an expanded value holds
// no token letters of the same template, so it is never searched again.
TemplatePattern Expand(const std::string& text, const std::vector<Token>& tokens) {
  struct Piece {
    bool literal;
    std::string text;
    std::vector<Element> elements;
  };
  std::vector<Piece> pieces = {{true, text, {}}};
  for (const Token& token : tokens) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!pieces[i].literal) continue;
      const size_t at = pieces[i].text.find(token.text);
      if (at == std::string::npos) continue;
      const std::string before = pieces[i].text.substr(0, at);
      const std::string after = pieces[i].text.substr(at + std::char_traits<char>::length(token.text));
      pieces[i] = {false, "", token.elements};
      pieces.insert(pieces.begin() + static_cast<long>(i) + 1, {true, after, {}});
      pieces.insert(pieces.begin() + static_cast<long>(i), {true, before, {}});
      break;
    }
  }
  TemplatePattern pattern;
  for (const Piece& p : pieces) {
    if (p.literal) {
      if (p.text.empty()) continue;
      if (!pattern.elements.empty() && pattern.elements.back().kind == TemplatePattern::TEXT &&
          pattern.elements.back().field == FIELD_LITERAL) {
        pattern.elements.back().text += p.text;
      } else {
        pattern.elements.push_back(Text(p.text, FIELD_LITERAL));
      }
      continue;
    }
    for (const Element& e : p.elements) {
      pattern.elements.push_back(e);
      pattern.hasField[e.field] = true;
    }
  }
  return pattern;
}

struct Matcher {
  const std::vector<Element>& elements;
  const std::string& line;
  std::vector<size_t> starts;

  bool From(size_t i, size_t pos) {
    if (i == elements.size()) return pos == line.size();
    starts[i] = pos;
    const Element& e = elements[i];
    const size_t left = line.size() - pos;
    switch (e.kind) {
      case TemplatePattern::TEXT:
        return line.compare(pos, e.text.size(), e.text) == 0 && From(i + 1, pos + e.text.size());
      case TemplatePattern::DIGITS: {
        size_t n = 0;
        while (n < e.maxDigits && n < left && isdigit(static_cast<unsigned char>(line[pos + n]))) ++n;
        for (; n >= e.minDigits && n > 0; --n)
          if (From(i + 1, pos + n)) return true;
        return false;
      }
      case TemplatePattern::ANY_SHORTEST:
        for (size_t n = 0; n <= left; ++n)
          if (From(i + 1, pos + n)) return true;
        return false;
      case TemplatePattern::ANY_LONGEST:
        for (size_t n = left + 1; n-- > 0;)
          if (From(i + 1, pos + n)) return true;
        return false;
    }
    return false;
  }
};

}  // namespace

TemplatePattern TimePattern(const std::string& timeFormat) {
  // ffffff before fff, so that the finer token is not read as two coarser ones.
  return Expand(timeFormat, {{"hh", {Digits(2, 2, FIELD_TIME)}},
                             {"mm", {Digits(2, 2, FIELD_TIME)}},
                             {"ss", {Digits(2, 2, FIELD_TIME)}},
                             {"tt", {Digits(2, 2, FIELD_TIME)}},
                             {"ffffff", {Digits(6, 6, FIELD_TIME)}},
                             {"fff", {Digits(3, 3, FIELD_TIME)}}});
}

TemplatePattern DatePattern(const std::string& dateFormat) {
  return Expand(dateFormat, {{"YY", {Digits(1, 6, FIELD_DATE)}},
                             {"MM", {Digits(2, 2, FIELD_DATE)}},
                             {"DD", {Digits(2, 2, FIELD_DATE)}}});
}

TemplatePattern TraceLinePattern(const std::string& format, const TemplatePattern& time, const TemplatePattern& date) {
  return Expand(format, {{"$N", {Any(TemplatePattern::ANY_SHORTEST, FIELD_NAME)}},
                         {"$P", {Digits(1, 10, FIELD_PID)}},
                         {"$T", {Digits(1, 10, FIELD_TID)}},
                         {"$M", {Any(TemplatePattern::ANY_LONGEST, FIELD_MESSAGE)}},
                         {"$I", AsField(time, FIELD_TIME)},
                         {"$D", AsField(date, FIELD_DATE)}});
}

TemplatePattern HeaderLinePattern(const std::string& line, const TemplatePattern& time, const TemplatePattern& date) {
  return Expand(line, {{"$F", {Any(TemplatePattern::ANY_SHORTEST, FIELD_FILE)}},
                       {"$I", AsField(time, FIELD_TIME)},
                       {"$D", AsField(date, FIELD_DATE)}});
}

TemplatePattern MarkLinePattern() {
  TemplatePattern p;
  p.elements = {Text("Process ", FIELD_LITERAL), Digits(1, 10, FIELD_PID), Text(" Thread ", FIELD_LITERAL),
                Digits(1, 10, FIELD_TID)};
  p.hasField[FIELD_PID] = p.hasField[FIELD_TID] = true;
  return p;
}

bool MatchLine(const TemplatePattern& pattern, const std::string& line, LineMatch* match) {
  Matcher m{pattern.elements, line, std::vector<size_t>(pattern.elements.size() + 1)};
  if (!m.From(0, 0)) return false;
  m.starts[pattern.elements.size()] = line.size();
  for (int f = 0; f < FIELD_COUNT; ++f) match->begin[f] = match->end[f] = std::string::npos;
  for (size_t i = 0; i < pattern.elements.size(); ++i) {
    const LineField f = pattern.elements[i].field;
    if (match->begin[f] == std::string::npos) match->begin[f] = m.starts[i];
    match->end[f] = m.starts[i + 1];
  }
  return true;
}
