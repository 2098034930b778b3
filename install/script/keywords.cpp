// The keyword table of the script language: a keyword's token number is its index.
// Entries without text are holes that nothing matches; 0, 44 and 45 have texts that
// name their tokens in messages but begin with no "@", so no script text matches them.
#include "install/script/lexer.h"

#include <cstring>

#define KW(text) \
    { text, sizeof(text) - 1 }
#define NONE \
    { nullptr, 0 }

constexpr KeywordEntry keyword_table[KEYWORD_COUNT] = {
    KW("INVALID KEYWORD"),
    KW("@CLS"),
    KW("@CRC"),
    KW("@DEFINEDISK"), // 0
    KW("@DEFINEPROJECT"),
    KW("@DESC"),
    KW("@ENDDISK"),
    KW("@ENDGROUPS"), // 4
    KW("@ENDOUTDRIVE"),
    KW("@ENDPROJECT"),
    KW("@ENDSUBDIR"),
    KW("@ENDFINISH"), // 8
    KW("@ENDWELCOME"),
    KW("@FILE"),
    KW("@GETGROUPS"),
    KW("@GETOUTDRIVE"), // 12
    KW("@GETSUBDIR"),
    KW("@GROUP"),
    KW("@LABEL"),
    NONE, // 16
    NONE,
    KW("@OUT"),
    KW("@OUT0K"),
    KW("@OUT128K"), // 20
    KW("@OUT360K"),
    KW("@OUT512K"),
    KW("@OUT720K"),
    KW("@@"), // 24
    KW("@OUT1M"),
    KW("@OUT1440K"),
    KW("@OUT5M"),
    KW("@OUT10M"), // 28
    KW("@OUT20M"),
    KW("@OUT30M"),
    NONE,
    KW("@PAUSE"), // 32
    KW("@PROMPT"),
    KW("@SELECT"),
    KW("@SET"),
    NONE, // 36
    KW("@FINISH"),
    NONE,
    NONE,
    KW("@WELCOME"), // 40
    KW("STRING"),
    KW("NUMBER"),
    KW("@SIZE"),
    KW("@MACRO"), // 44
    KW("@SETMACRO"),
    KW("@APPENDTO"),
    KW("@DECOMPRESS"),
    NONE, // 48
    KW("@EXECUTE"),
    KW("@VERIFY"),
    KW("@BEGINLIB"),
    KW("@ENDLIB"), // 52
    KW("@OUTABS"),
    KW("@REQUIRES"),
    KW("@CHDIR"),
    KW("@CHDRIVE"), // 56
    KW("@GETOPTION"),
    KW("@OPTION"),
    KW("@ENDOPTION"),
    NONE, // 60
    KW("@UNUSEDTOKEN"),
    KW("@SCRIPTSIZE"),
    KW("@PATH"),
    KW("@FILES"), // 64
    KW("@BUFFERS"),
    KW("@SHELL"),
    KW("@LASTDRIVE"),
    KW("@BREAK"), // 68
    KW("@STACKS"),
    KW("@ON"),
    KW("@OFF"),
    KW("@SETAUTOEXEC"), // 72
    KW("@ENDAUTOEXEC"),
    KW("@SETCONFIG"),
    KW("@ENDCONFIG"),
    KW("@VERBATIM"), // 76
    KW("@DEVICE"),
    KW("@HARDDISK"),
    KW("@OVERWRITE"),
    KW("@ASKOVERWRITE"), // 80
    KW("@DISKPROTO"),
    KW("@SCREENPROTO"),
    KW("@TERSE"),
    KW("@CHECKBOX"), // 84
    KW("@IF"),
    KW("@ELSEIF"),
    KW("@ELSE"),
    KW("@ENDIF"), // 88
    NONE,
    NONE,
    NONE,
    NONE, // 92
    NONE,
    NONE,
    NONE,
    NONE, // 96
    NONE,
    KW("@NOOVERWRITE"),
    KW("@ABORT"),
    NONE, // 100
    NONE,
    NONE,
    NONE,
    NONE, // 104
    NONE,
    NONE,
    NONE,
    NONE, // 108
    NONE,
    NONE,
    NONE,
    KW("@DISPLAY"), // 112
    KW("@ENDDISPLAY"),
    KW("@INTEGER"),
    KW("@DIR"),
    KW("@DRIVE"), // 116
    KW("@QSTRING"),
    KW("@DEFINEVARS"),
    KW("@ENDVARS"),
    KW("@DEFAULT"), // 120
    KW("@SUPPRESS"),
    KW("@FORMAT"),
    KW("@BYTE"),
    KW("@GETSTRING"), // 124
    KW("@ENDSTRING"),
    KW("@GETINTEGER"),
    KW("@ENDINTEGER"),
    KW("@F"), // 128
    KW("@S"),
    KW("@O"),
    KW("@A"),
    KW("@GETQSTRING"), // 132
    KW("@GETDIR"),
    NONE,
    NONE,
    NONE, // 136
    NONE,
    KW("@CHAIN"),
    KW("@CHMOD"),
    KW("@COPY"), // 140
    KW("@MKDIR"),
    KW("@RMDIR"),
    KW("@RENAME"),
    KW("@DELETE"), // 144
    KW("@GOTO"),
    NONE,
    NONE,
    KW("@GETCWD"), // 148
    KW("@SETREPLACE"),
    KW("@SETAPPEND"),
    KW("@SETPREPEND"),
    NONE, // 152
    NONE,
    NONE,
    NONE,
    KW("@BEGINPATCH"), // 156
    KW("@ENDPATCH"),
    KW("@SIMULATE"),
    KW("@ENDSIMULATE"),
    KW("@FILEATTR"), // 160
    NONE,            // 164
};

// Keywords that the rest of the program only ever sees under another number.
static const struct {
    int16_t written;
    int16_t returned;
} synonym_table[] = {
    {TK_ENDWELCOME, TK_ENDDISPLAY},
    {TK_WELCOME, TK_DISPLAY},
    {TK_F, TK_FILE},
    {TK_S, TK_SIZE},
    {TK_O, TK_OUT},
    {TK_A, TK_APPENDTO},
    {TK_GETQSTRING, TK_GETSTRING},
    {TK_GETDIR, TK_GETSUBDIR},
    {TK_FILEATTR, TK_CHMOD},
};

const char *keyword_text(int token) {
    if (token < 0 || token >= KEYWORD_COUNT || !keyword_table[token].text) return "";
    return keyword_table[token].text;
}

// The keywords by a hash of their texts, made when the program is built: every "@" word
// of a script is looked up, and a walk over the whole table was a thousand instructions a
// word. A slot holds an entry's index plus one (0: free); of two entries of one text the
// first is entered, as the walk found it first.
namespace {
enum { KEYWORD_SLOTS = 512 }; // a power of two, three times the entries and more

constexpr unsigned keyword_hash(const char *text, unsigned length) {
    unsigned h = 2166136261u;
    for (unsigned i = 0; i < length; i++) h = (h ^ (unsigned char)text[i]) * 16777619u;
    return h & (KEYWORD_SLOTS - 1);
}

constexpr bool same_text(const KeywordEntry &e, const char *text, unsigned length) {
    if (e.length != length) return false;
    for (unsigned i = 0; i < length; i++)
        if (e.text[i] != text[i]) return false;
    return true;
}

struct KeywordIndex {
    int16_t slot[KEYWORD_SLOTS];
};

constexpr KeywordIndex make_keyword_index() {
    KeywordIndex index{};
    for (int i = 0; i < KEYWORD_COUNT; i++) {
        const KeywordEntry &e = keyword_table[i];
        if (!e.text || e.length == 0) continue;
        for (unsigned h = keyword_hash(e.text, e.length);; h = (h + 1) & (KEYWORD_SLOTS - 1)) {
            int16_t s = index.slot[h];
            if (s == 0) {
                index.slot[h] = (int16_t)(i + 1);
                break;
            }
            if (same_text(keyword_table[s - 1], e.text, e.length)) break;
        }
    }
    return index;
}

constexpr KeywordIndex keyword_index = make_keyword_index();
} // namespace

int lookup_keyword(const char *text, unsigned length) {
    if (length == 0 || length > 255) return 0;
    for (unsigned h = keyword_hash(text, length);; h = (h + 1) & (KEYWORD_SLOTS - 1)) {
        int s = keyword_index.slot[h];
        if (s == 0) return 0;
        const KeywordEntry &e = keyword_table[s - 1];
        if (e.length == length && std::memcmp(e.text, text, length) == 0) return s - 1;
    }
}

int keyword_synonym(int token) {
    for (const auto &s : synonym_table)
        if (s.written == token) return s.returned;
    return token;
}
