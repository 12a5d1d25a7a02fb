#ifndef KA_DECIMAL_H
#define KA_DECIMAL_H

// The one grammar of a number a person writes into a setting or a file: an
// optional sign, digits with at most one point (at least one digit), an
// optional exponent (e or E, an optional sign, digits). No blank, no
// hexadecimal, no inf or nan. Returns the end of the decimal number text
// starts with (just past it), or null when it starts with none. The caller
// says what may follow (the end of the text, a comma); "1e" and "1e+" end
// after the 1, "0x10" after the 0. The value is strtod's from text.
const char* kaDecimalEnd(const char* text);

#endif
