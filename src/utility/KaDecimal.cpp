/*
 * Finds where a decimal number at the start of a string ends, or returns null if there is none;
 * leading blanks are not skipped.
 */
#include "utility/KaDecimal.h"

#include <ctype.h>

const char* kaDecimalEnd(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  int digits = 0;
  while (isdigit((unsigned char)*p)) p++, digits++;
  if (*p == '.') {
    p++;
    while (isdigit((unsigned char)*p)) p++, digits++;
  }
  // Digits on either side of the point suffice: "5." and ".5" pass, "-." does not.
  if (digits == 0) return nullptr;
  // An exponent counts only when digits follow it.
  const char* e = p;
  if (*e == 'e' || *e == 'E') {
    e++;
    if (*e == '+' || *e == '-') e++;
    if (isdigit((unsigned char)*e)) {
      while (isdigit((unsigned char)*e)) e++;
      p = e;
    }
  }
  return p;
}
