/*
 * Decides by one switch over reserved-word ids which words are refused as bare column names. The
 * listed ids fall through from case to case to one shared return false, and an id that is not
 * listed gets true from the default. No state is kept and the word's text is not seen, so the
 * caller must already have turned the word into its id.
 */
#include "engine/sql/grammar/column_name_words.h"

#include "engine/sql/grammar/parser_support.h"

namespace roz {

using namespace parser_support;

// A word is accepted unless it is listed, so a keyword newly read by the expression grammar, or
// newly able to follow a value, has to be added here as well.
bool IsColumnNameWord(uint16_t reserved_word) {
  switch (reserved_word) {
    // Read by the expression grammar: keywords, functions (which are
    // recognised before their parenthesis is looked at) and their parts.
    case W("ACOS"):
    case W("ALL"):
    case W("AND"):
    case W("ANY"):
    case W("AS"):
    case W("ASIN"):
    case W("ATAN"):
    case W("AVG"):
    case W("BETWEEN"):
    case W("CASE"):
    case W("CAST"):
    case W("CEIL"):
    case W("COALESCE"):
    case W("COS"):
    case W("COUNT"):
    case W("CURRENT_DATE"):
    case W("CURRENT_TIME"):
    case W("CURRENT_TIMESTAMP"):
    case W("DATE"):
    case W("DAY"):
    case W("DISTINCT"):
    case W("ELSE"):
    case W("END"):
    case W("ESCAPE"):
    case W("EXISTS"):
    case W("EXP"):
    case W("EXTRACT"):
    case W("FALSE"):
    case W("FLOOR"):
    case W("FOR"):
    // FROM also ends a value in a statement, but it stands in this group alone: an id repeated in
    // one switch does not compile.
    case W("FROM"):
    case W("HOUR"):
    case W("IN"):
    case W("IS"):
    case W("LASTAUTOINC"):
    case W("LENGTH"):
    case W("LIKE"):
    case W("LOG"):
    case W("LOWER"):
    case W("LTRIM"):
    case W("MAX"):
    case W("MEMORY"):
    case W("MIMETOBIN"):
    case W("MIN"):
    case W("MINUTE"):
    case W("MONTH"):
    case W("NOT"):
    case W("NOW"):
    case W("NULL"):
    case W("OR"):
    case W("POS"):
    case W("POSITION"):
    case W("POWER"):
    case W("RAND"):
    case W("ROUND"):
    case W("ROWNUM"):
    case W("ROZ"):
    case W("RTRIM"):
    case W("SECOND"):
    case W("SELECT"):
    case W("SIGN"):
    case W("SIN"):
    case W("SOME"):
    case W("SQR"):
    case W("SQRT"):
    case W("SUBSTRING"):
    case W("SUM"):
    case W("SYSDATE"):
    case W("THEN"):
    case W("TIME"):
    case W("TIMESTAMP"):
    case W("TODATE"):
    case W("TOSTRING"):
    case W("TRIM"):
    case W("TRUE"):
    case W("UNKNOWN"):
    case W("UPPER"):
    case W("WHEN"):
    case W("YEAR"):
    // The words of a statement that may follow a value.
    case W("ASC"):
    case W("BY"):
    case W("CROSS"):
    case W("DESC"):
    case W("EXCEPT"):
    case W("FULL"):
    case W("GROUP"):
    case W("HAVING"):
    case W("INNER"):
    case W("INTERSECT"):
    case W("INTO"):
    case W("JOIN"):
    case W("LEFT"):
    case W("MINUS"):
    case W("NATURAL"):
    case W("ON"):
    case W("ORDER"):
    case W("OUTER"):
    case W("PASSWORD"):
    case W("RIGHT"):
    case W("SET"):
    case W("TOP"):
    case W("UNION"):
    case W("USING"):
    case W("VALUES"):
    case W("WHERE"): return false;
    default: return true;
  }
}

}  // namespace roz
