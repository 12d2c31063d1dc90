#pragma once
// The first reminder of the navigation page: whether the maker's site publishes a newer build.

#include <QString>

// Replaces "$xt_checknewver1$" and "$xt_checknewver1_01$" (exactly, every occurrence) in the
// page text by the outcome of the version check: 2 a newer version (titled UpdateInfoTitle), 1 the
// newest already, anything else an unknown outcome. The title comes from the remote document
// and is HTML-escaped before it reaches the page.
QString NewVersionNotice(int VersionCheckResult, QString pageText);
