// The files faxconf writes into the product directory: the channel configuration
// ORVX.$DC, the start batch files OV.BAT and OVQM.BAT and the cover header ORVX.CVR.
// All are text with carriage return and line feed; the directory appears in them
// exactly as the command line gave it.
#include "faxconf/faxconf.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns the detected channel table and the command line texts into the product files, with
// text_printf as the path for all their text. It puts a carriage return before each line feed and
// returns the length before that change, or 0 when a write fails or there is no text. write_config
// numbers the typed channels, has set_channel_values fill in their other values and only then
// prints the settings that need both, stopping at the first failed line. The batch and cover
// writers report a file that does not open and return.
int text_printf(FILE *out, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The measuring call uses up ap, so the second call needs its own copy of the arguments.
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n <= 0) {
        va_end(again);
        return 0;
    }
    // One byte more than the text, because vsnprintf also writes a closing zero; the resize below
    // cuts it off so that it does not reach the file.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    std::string dos;
    dos.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    // Each line goes to the file at once, so a full disk is noticed at the line it hits.
    if (std::fwrite(dos.data(), 1, dos.size(), out) != dos.size() || std::fflush(out) != 0)
        return 0;
    return n;
}

// Fills every table entry, typed or not. Only the pointer csid is stored, so its text must last as
// long as the table is used.
void set_channel_values(ChannelEntry *table, long country, long shutdown, const char *csid) {
    for (int i = 0; i < CHANNEL_COUNT; i++) {
        ChannelEntry &e = table[i];
        e.country = static_cast<int16_t>(country);
        e.csid = csid;
        // Type 3 gets a fixed 2 whatever the command line says. The others keep the low byte as a
        // signed number, so 255 becomes -1 and 256 becomes 0.
        e.shutdown = e.type == 3 ? 2 : static_cast<int8_t>(shutdown & 0xFF);
        switch (e.type) {
        case 1:
            e.firmware = 0;
            e.boardtype = 0xC0;
            break;
        case 2:
            e.firmware = 1;
            e.boardtype = 0x1C0;
            break;
        case 3:
            e.firmware = 1;
            e.boardtype = 0x1C1;
            break;
        case 4:
            e.firmware = 1;
            e.boardtype = 0x12C2;
            break;
        case 6:
            e.firmware = 1;
            e.boardtype = 0x6C4;
            break;
        case 7:
            e.firmware = 1;
            e.boardtype = 0x383;
            break;
        case 8:
            e.firmware = 1;
            e.boardtype = 0x2C3;
            break;
        case 9:
            e.firmware = 0;
            e.boardtype = 0x80;
            break;
        default: e.firmware = 1; break; // 5 and 0 keep their board type
        }
    }
}

int write_config(FILE *out, const char *dir, ChannelEntry *table, int count, long country,
                 long shutdown, const char *csid) {
    // "orvx1.01" is 8 characters and the closing zero makes 9, enough for numbers up to 99.
    static char names[CHANNEL_COUNT][9];
    for (int i = 0; i < CHANNEL_COUNT; i++)
        std::snprintf(names[i], sizeof names[i], "orvx1.%02d", i + 1);

    // Each line after the first begins with its line feed, so the file ends without one. For 4
    // channels the header asks for 8 buffers.
    if (text_printf(out, "%s", "chassis 1") <= 0 ||
        text_printf(out, "\n%s %d", "buffers", 2 * count) <= 0 ||
        text_printf(out, "\n%s %d", "numchan", count) <= 0 ||
        text_printf(out, "\n%s", "controlt 60") <= 0 ||
        text_printf(out, "\n%s", "queuet 45") <= 0 || text_printf(out, "\n%s", "updatet 300") <= 0)
        return -3;
    int k = 0;
    // k numbers the typed entries without gaps while i stays the table position: with types only
    // at 0 and 2 the lines are "channel 1 0 orvx1.01" and "channel 2 2 orvx1.02". The header
    // relies on count being equal to the number of typed entries.
    for (int i = 0; i < CHANNEL_COUNT; i++) {
        if (table[i].type == 0) continue;
        table[i].channel = static_cast<uint16_t>(++k);
        if (text_printf(out, "\n%s %d %d %s", "channel", k, i, names[k - 1]) <= 0) return -3;
    }

    set_channel_values(table, country, shutdown, csid);

    // Lines 8 to 17: one group after the other, each over the typed channels in order.
    for (int group = 8; group <= 17; group++) {
        for (int i = 0; i < CHANNEL_COUNT; i++) {
            const ChannelEntry &e = table[i];
            if (e.type == 0) continue;
            // r starts at 1 so that a group with no line for this channel is not taken as a failed
            // write.
            int c = e.channel, r = 1;
            switch (group) {
            case 8: r = text_printf(out, "\ncountry %d %d", c, e.country); break;
            case 9: r = text_printf(out, "\ninit %d", c); break;
            case 10: r = text_printf(out, "\nboardtype %d 0x%x", c, e.boardtype); break;
            case 11:
                r = text_printf(out, "\nload %d %s%s", c, dir,
                                e.firmware == 1 ? "\\ORXCX.BIN" : "\\ORXKV.BIN");
                break;
            case 12: r = text_printf(out, "\ncsid %d %s", c, e.csid); break;
            case 13:
                // The limit is on the whole count: with 13 channels no channel gets this line.
                if (count <= 12) r = text_printf(out, "\norxform %d 3", c);
                break;
            case 14:
                if (e.type != 1 && e.type != 7 && e.type != 9)
                    r = text_printf(out, "\norxecm %d 1 1", c);
                break;
            case 15:
                // The chain stops at the first line that fails and leaves r at 0, so the three
                // lines are checked as one.
                if (e.type == 3)
                    r = text_printf(out, "\norxdid %d 1 0", c) > 0 &&
                        text_printf(out, "\norxdtmfdigits %d 4 0", c) > 0 &&
                        text_printf(out, "\norxdtmftimeout %d 5 10", c) > 0;
                break;
            case 16:
                if (e.type == 4) r = text_printf(out, "\norxdid %d 6 0", c);
                break;
            case 17: r = text_printf(out, "\norxshutdown %d %d", c, e.shutdown); break;
            }
            if (r <= 0) return -3;
        }
    }
    return 0;
}

void write_batch_files(const char *dir) {
    std::string ov = std::string(dir) + "\\OV.BAT", ovqm = std::string(dir) + "\\OVQM.BAT";
    FILE *a = open_product_file(dir, "OV.BAT");
    if (a == nullptr) {
        std::printf("\nError opening %s", ov.c_str());
        return;
    }
    FILE *b = open_product_file(dir, "OVQM.BAT");
    // Both files are open before either is written, so a failure here returns without writing text
    // to the first one.
    if (b == nullptr) {
        std::printf("\nError opening %s", ovqm.c_str());
        std::fclose(a);
        return;
    }
    std::printf("Creating %s\n", ov.c_str());
    std::printf("Creating %s\n", ovqm.c_str());
    text_printf(a, "SET ORVX=%s\n", dir);
    text_printf(a, "%s\\txmgr -a0", dir);
    text_printf(b, "SET ORVX=%s\n", dir);
    text_printf(b, "%s\\ovqreset -p3 -q2\n", dir);
    text_printf(b, "%s\\ovdcp -b1", dir);
    std::fclose(a);
    std::printf("Closed %s\n", ov.c_str());
    std::fclose(b);
    std::printf("Closed %s\n", ovqm.c_str());
}

void write_cover_file(const char *dir, const char *fax, const char *voice, const char *sender) {
    std::string name = std::string(dir) + "\\ORVX.CVR";
    std::printf("Creating %s\n", name.c_str());
    FILE *f = open_product_file(dir, "ORVX.CVR");
    if (f == nullptr) {
        std::printf("error opening %s\n", name.c_str());
        return;
    }
    text_printf(f, "FROM:        %s\n", sender);
    text_printf(f, "             FAX:\t%s\n", fax);
    text_printf(f, "             VOICE:\t%s", voice);
    std::printf("Closing %s\n", name.c_str());
    std::fclose(f);
}
