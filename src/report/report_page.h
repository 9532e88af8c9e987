// The report page: one self-contained HTML page with a table of all runs and
// one chart per timed test, drawn as inline SVG. No script, nothing fetched.
#pragma once

#include <string>

#include "report/result_reports.h"

// source_name is shown in the page's heading.
std::string render_report_page(const ResultFile& results, const std::string& source_name);
// Escapes &, <, >, " and ' for HTML text and attribute values.
std::string html_escape(const std::string& text);
