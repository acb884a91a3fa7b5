#pragma once
// Small measures and text helpers the layout's steps share.

#include "layout/Word.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillon::layout {

double median(std::vector<double> values);

bool isLetter(char16_t c);
bool isLower(char16_t c);
bool isUpper(char16_t c);
bool isDigit(char16_t c);
bool isAlphanumeric(char16_t c);

// The words a layout can use: a finite box with some area, and not the bars and dashes a
// recognizer reads into ruling lines (a lone mark that may be a list's bullet stays). At most a
// bounded number, so odd pages stay quick.
std::vector<Word> usableWords(const std::vector<Word>& words);

// The median height of the words' boxes; 1 when there are none.
double typicalWordHeight(const std::vector<Word>& words);

// The size of a word's type: what the source knows of it, else its box's height.
double typeSize(const Word& word);

// Joins the lines of one paragraph or cell: a line break becomes a space, and a word hyphenated
// at the line's end is joined when the next line goes on with its rest in the same case. A hyphen
// that belongs to the text (after a number, before a digit or a change of case, or in a
// compound the paragraph spells with it) stays, with the word joined to it.
void appendFlowing(std::u16string& text, std::u16string_view next);

} // namespace quillon::layout
