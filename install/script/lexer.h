// The lexer: turns the script's characters into tokens (keyword numbers, operators,
// literals), with one token of push-back, and the keyword table for messages.
// Called by the compile driver, the variable and expression readers and every block.
#pragma once

#include <cstdint>

struct ProjectRecord;

enum {
    KEYWORD_COUNT = 165,
    TOKEN_TEXT_SIZE = 256,
};

// Token numbers: a keyword's number is its index in the keyword table.
enum {
    TK_EOF = -1,
    TK_VARIABLE = 0, // an "@" name that is not a keyword, or a stray character
    TK_INVALID = 0,
    TK_CLS = 1,
    TK_CRC = 2,
    TK_DEFINEDISK = 3,
    TK_DEFINEPROJECT = 4,
    TK_DESC = 5,
    TK_ENDDISK = 6,
    TK_ENDGROUPS = 7,
    TK_ENDOUTDRIVE = 8,
    TK_ENDPROJECT = 9,
    TK_ENDSUBDIR = 10,
    TK_ENDFINISH = 11,
    TK_ENDWELCOME = 12,
    TK_FILE = 13,
    TK_GETGROUPS = 14,
    TK_GETOUTDRIVE = 15,
    TK_GETSUBDIR = 16,
    TK_GROUP = 17,
    TK_LABEL = 18,
    TK_OUT = 21,
    TK_OUT0K = 22,
    TK_OUT128K = 23,
    TK_OUT360K = 24,
    TK_OUT512K = 25,
    TK_OUT720K = 26,
    TK_ATAT = 27, // "@@"
    TK_OUT1M = 28,
    TK_OUT1440K = 29,
    TK_OUT5M = 30,
    TK_OUT10M = 31,
    TK_OUT20M = 32,
    TK_OUT30M = 33,
    TK_PAUSE = 35,
    TK_PROMPT = 36,
    TK_SELECT = 37,
    TK_SET = 38,
    TK_FINISH = 40,
    TK_WELCOME = 43,
    TK_WORD = 44,   // a word of two or more characters (entry text "STRING")
    TK_NUMBER = 45, // a number; its value in token_number (entry text "NUMBER")
    TK_SIZE = 46,
    TK_MACRO = 47,
    TK_SETMACRO = 48,
    TK_APPENDTO = 49,
    TK_DECOMPRESS = 50,
    TK_EXECUTE = 52,
    TK_VERIFY = 53,
    TK_BEGINLIB = 54,
    TK_ENDLIB = 55,
    TK_OUTABS = 56,
    TK_REQUIRES = 57,
    TK_CHDIR = 58,
    TK_CHDRIVE = 59,
    TK_GETOPTION = 60,
    TK_OPTION = 61,
    TK_ENDOPTION = 62,
    TK_UNUSEDTOKEN = 64,
    TK_SCRIPTSIZE = 65,
    TK_PATH = 66,
    TK_FILES = 67,
    TK_BUFFERS = 68,
    TK_SHELL = 69,
    TK_LASTDRIVE = 70,
    TK_BREAK = 71,
    TK_STACKS = 72,
    TK_ON = 73,
    TK_OFF = 74,
    TK_SETAUTOEXEC = 75,
    TK_ENDAUTOEXEC = 76,
    TK_SETCONFIG = 77,
    TK_ENDCONFIG = 78,
    TK_VERBATIM = 79,
    TK_DEVICE = 80,
    TK_HARDDISK = 81,
    TK_OVERWRITE = 82,
    TK_ASKOVERWRITE = 83,
    TK_DISKPROTO = 84,
    TK_SCREENPROTO = 85,
    TK_TERSE = 86,
    TK_CHECKBOX = 87,
    TK_IF = 88,
    TK_ELSEIF = 89,
    TK_ELSE = 90,
    TK_ENDIF = 91,
    TK_NOOVERWRITE = 101,
    TK_ABORT = 102,
    TK_DISPLAY = 115,
    TK_ENDDISPLAY = 116,
    TK_INTEGER = 117,
    TK_DIR = 118,
    TK_DRIVE = 119,
    TK_QSTRING = 120, // the keyword @QSTRING, and also a quoted string literal
    TK_STRING = 120,  // a quoted string; its contents in token_text
    TK_DEFINEVARS = 121,
    TK_ENDVARS = 122,
    TK_DEFAULT = 123,
    TK_SUPPRESS = 124,
    TK_FORMAT = 125,
    TK_BYTE = 126, // the keyword @BYTE, and also a single letter standing alone
    TK_LETTER = 126,
    TK_GETSTRING = 127,
    TK_ENDSTRING = 128,
    TK_GETINTEGER = 129,
    TK_ENDINTEGER = 130,
    TK_F = 131,
    TK_S = 132,
    TK_O = 133,
    TK_A = 134,
    TK_GETQSTRING = 135,
    TK_GETDIR = 136,
    TK_CHAIN = 141,
    TK_CHMOD = 142,
    TK_COPY = 143,
    TK_MKDIR = 144,
    TK_RMDIR = 145,
    TK_RENAME = 146,
    TK_DELETE = 147,
    TK_GOTO = 148,
    TK_LABELDEF = 149, // a label definition "name:" at line start; name in token_text
    TK_GETCWD = 151,
    TK_SETREPLACE = 152,
    TK_SETAPPEND = 153,
    TK_SETPREPEND = 154,
    TK_BEGINPATCH = 159,
    TK_ENDPATCH = 160,
    TK_SIMULATE = 161,
    TK_ENDSIMULATE = 162,
    TK_FILEATTR = 163,

    // operators
    TK_DIV = 292,
    TK_MUL = 293,
    TK_MOD = 294,
    TK_PLUS = 295,
    TK_MINUS = 296,
    TK_GT = 297,
    TK_LT = 298,
    TK_GE = 299,
    TK_LE = 300,
    TK_NE = 301,
    TK_EQ = 302,
    TK_BAND = 303,
    TK_XOR = 304,
    TK_BOR = 305,
    TK_LAND = 306,
    TK_LOR = 307,
    TK_LPAREN = 308,
    TK_RPAREN = 309,
    TK_INSET = 310,      // "[="
    TK_APOSTROPHE = 311, // "'"
    TK_NOTINSET = 312,   // "[!"
    TK_NOT = 313,
    TK_QUESTION = 314,
    TK_COLON = 315,
};

// One keyword table entry: upper-case text with its "@", and its length (0 = empty).
struct KeywordEntry {
    const char *text;
    uint8_t length;
};
extern const KeywordEntry keyword_table[KEYWORD_COUNT];

// The text of a keyword token for messages ("@CLS"); "" for an empty entry or a
// number outside the table.
const char *keyword_text(int token);
// Index of the keyword text (exact length and text, upper case), before the synonym
// mapping; 0 when no entry matches.
int lookup_keyword(const char *text, unsigned length);
// The synonym mapping (@WELCOME -> @DISPLAY ...); other numbers unchanged.
int keyword_synonym(int token);

// Text of the last token: keyword as read (upper case), word, operator, string contents.
extern char token_text[TOKEN_TEXT_SIZE];
// Value of the last number token (also set by read_number).
extern int32_t token_number;

// Next token; a pushed-back token first.
int get_token(int handle, ProjectRecord *project);
// Pushes one token back; a second push before it was taken is fatal. Returns token.
int unget_token(int token);
// Drops a pushed-back token, if any (after seeks and when a new script is opened).
void clear_token_pushback(void);
// A block reader that meets @GOTO inside its block pushes the token back, sets this
// flag and returns; the compile loop then jumps with the block still counted as open.
extern int16_t goto_pending;
// Next run of non-blank characters (at most 255) as a new text (tag "permanent"),
// also left in token_text; null (end of file pushed back) when the script ends first.
char *read_word(int handle);
// Skips blanks and comments and requires the text; reports it with syntax_expected
// at the first character that differs (that character has been consumed).
void expect_text(int handle, const char *text);
// Letters and digits below 128 and  : $ & # @ ! % ' ` ( ) - { } _ / \ .
int is_name_char(int c);
