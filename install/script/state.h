// The script module's state as at the start of a run: the reader's place and line
// counters, the lexer's push-back and current token, the save area of the literal
// readers and the script's location. For a run started again in the same process (the
// tests' fixtures); the work buffers stay allocated for the next run.
#pragma once

void script_reset(void);

// Its parts, each kept in one record by its file.
void reset_reader_state(void);   // reader.cpp, with script_line and script_allowance
void reset_lexer_state(void);    // lexer.cpp, with token_text and token_number
void reset_literals_state(void); // literals.cpp
void reset_location_state(void); // open.cpp (script_path kept: it owns the buffers)
