// Splitting one line of a resource script into words, numbers and quoted
// texts. A "#" outside a quoted text starts a comment.
#ifndef VRN_RESOURCES_SCRIPT_LEXER_H
#define VRN_RESOURCES_SCRIPT_LEXER_H

#include <string>
#include <vector>

enum TokenKind { TOK_WORD, TOK_NUMBER, TOK_TEXT };

struct Token {
  TokenKind kind;
  std::string text;  // the word, the number as written, or the decoded text
  long long value;   // TOK_NUMBER
};

// Escapes in quoted texts: \t \n \r \\ \" and \xHH. Returns false with
// `error` set for a bad escape, an unterminated text, a text that is not
// UTF-8 or a malformed number.
bool SplitScriptLine(const std::string& line, std::vector<Token>& tokens, std::string& error);

#endif
