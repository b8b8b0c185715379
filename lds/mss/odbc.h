// The ODBC API of the driver manager (libodbc). Its headers declare the Windows type names CHAR and
// WCHAR, which the system's own data-type codes also use; they are renamed while the headers are read.
#pragma once

#define CHAR ZEMA_ODBC_CHAR
#define WCHAR ZEMA_ODBC_WCHAR
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#undef CHAR
#undef WCHAR

static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC calls take UTF-16");

// The SQL Server driver's environment attribute that selects the application's Unicode type, and its
// value for UTF-16.
constexpr SQLINTEGER kAttrAppUnicodeType = 1064;
constexpr SQLINTEGER kAppUnicodeUtf16 = 1;
