#include "helpers/report/result_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/latin1_text.h"

namespace {

// The text report gives sizes as the program's long size form does: whole
// Mbytes or Kbytes, the remainder dropped.
int64_t whole_units(int64_t bytes) {
    if (bytes >= 1048576) return bytes / 1048576 * 1048576;
    if (bytes >= 1024) return bytes / 1024 * 1024;
    return bytes;
}

// What a report and a record must agree in to belong to one run: the load
// type, the file size, the record sizes and every test's seconds to the
// report's one decimal. The text report's sizes are in its whole units.
std::string agreement_key(const std::string& load_type, int64_t file_size,
                          const std::vector<int64_t>& record_sizes,
                          const std::array<std::vector<double>, timed_test_count>& seconds,
                          bool text_form) {
    std::string key = load_type;
    key += '\0';
    key += std::to_string(text_form ? whole_units(file_size) : file_size);
    for (size_t c = 0; c < record_sizes.size(); ++c) {
        key += ' ';
        key += std::to_string(text_form ? whole_units(record_sizes[c]) : record_sizes[c]);
        for (int t = 0; t < timed_test_count; ++t) {
            key += ',';
            key += std::to_string(std::llround(seconds[t][c] * 10));
        }
    }
    return key;
}

// The seconds a record's report shows; false for a record that cannot have
// a report, a terminated run's. A record of a run that was not terminated
// has every test at every record size.
bool reported_seconds(const PreciseTimed& record,
                      std::array<std::vector<double>, timed_test_count>& seconds) {
    if (record.terminated) return false;
    for (int t = 0; t < timed_test_count; ++t) {
        seconds[t].clear();
        for (const PreciseFigures& figures : record.figures[t])
            seconds[t].push_back(figures.seconds);
    }
    return true;
}

bool keyable(const TimedRun& report) {
    for (const auto& row : report.seconds)
        for (double value : row)
            if (!std::isfinite(value) || std::fabs(value) > 1e15) return false;
    return true;
}

CombinedRun run_of_report(const std::string& file, const TimedRun& report) {
    CombinedRun run;
    run.pieces.push_back(
        {file, report.first_line,
         report.format == TimedRun::Format::csv ? RunPiece::Kind::csv : RunPiece::Kind::text});
    run.lan_name = utf8_of_latin1(report.lan_name);
    run.load_type = utf8_of_latin1(report.load_type);
    run.evaluator = utf8_of_latin1(report.evaluator);
    run.comment = utf8_of_latin1(report.comment);
    run.file_size = report.file_size;
    run.record_sizes = report.record_sizes;
    run.seconds = report.seconds;
    run.total_time = report.total_time;
    run.has_report = true;
    return run;
}

// The record's figures join the run; its exact sizes replace the text
// report's whole units.
void add_record(CombinedRun& run, const std::string& file, const PreciseTimed& record) {
    run.pieces.push_back({file, record.origin.line, RunPiece::Kind::precise});
    run.host = as_utf8(record.origin.host);
    run.station = record.origin.station;
    run.version = as_utf8(record.origin.version);
    run.id = record.origin.id;
    run.start = record.origin.start;
    run.fleet = record.origin.fleet;
    run.setup = record.setup;
    run.record_other = record.origin.other;
    run.timed_other = record.other;
    run.file_size = record.file_size;
    run.record_sizes = record.record_sizes;
    run.terminated = record.terminated;
    run.precise = record.figures;
    // The record's texts are UTF-8 as the station had them; a report's
    // bytes are only taken for Latin-1. They name the same values, so the
    // record's are shown where it has them.
    auto take = [&](std::string& field, const std::string& value) {
        if (!run.has_report || !value.empty()) field = as_utf8(value);
    };
    take(run.lan_name, record.lan_name);
    take(run.load_type, record.load_type);
    take(run.evaluator, record.evaluator);
    take(run.comment, record.comment);
    if (!run.has_report) {
        // The total as a report would give it, of the tests that were timed.
        run.total_time = 0;
        bool any = false;
        for (int t = 0; t < timed_test_count; ++t) {
            run.seconds[t].clear();
            for (const PreciseFigures& figures : record.figures[t]) {
                run.seconds[t].push_back(
                    figures.present ? figures.seconds : std::numeric_limits<double>::quiet_NaN());
                if (figures.present) run.total_time += figures.seconds;
                any = any || figures.present;
            }
        }
        if (!any) run.total_time = std::numeric_limits<double>::quiet_NaN();
    }
}

size_t utf8_sequence(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    unsigned code = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// A record that reached the files by two roads (a copy of the file read as
// well, a line appended twice) keeps the id it was written with: only the
// first, in the order of the files and their lines, is kept. A record
// without an id is never taken for another.
void drop_repeated_records(std::vector<NamedResultFile>& files) {
    std::unordered_set<std::string> seen;
    for (NamedResultFile& named : files) {
        ResultFile& file = named.file;
        struct Entry {
            const RecordOrigin* origin;
            std::vector<char>* keep;
            size_t index;
        };
        std::vector<char> keep_timed(file.precise.size(), 1), keep_load(file.loads.size(), 1),
            keep_build(file.builds.size(), 1);
        std::vector<Entry> entries;
        for (size_t i = 0; i < file.precise.size(); ++i)
            entries.push_back({&file.precise[i].origin, &keep_timed, i});
        for (size_t i = 0; i < file.loads.size(); ++i)
            entries.push_back({&file.loads[i].origin, &keep_load, i});
        for (size_t i = 0; i < file.builds.size(); ++i)
            entries.push_back({&file.builds[i].origin, &keep_build, i});
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.origin->line < b.origin->line; });
        bool any = false;
        for (const Entry& entry : entries)
            if (!entry.origin->id.empty() && !seen.insert(entry.origin->id).second) {
                (*entry.keep)[entry.index] = 0;
                any = true;
            }
        if (!any) continue;
        auto sift = [](auto& records, const std::vector<char>& keep) {
            size_t kept = 0;
            for (size_t i = 0; i < records.size(); ++i) {
                if (!keep[i]) continue;
                if (kept != i) records[kept] = std::move(records[i]);
                ++kept;
            }
            records.resize(kept);
        };
        sift(file.precise, keep_timed);
        sift(file.loads, keep_load);
        sift(file.builds, keep_build);
    }
}

}  // namespace

std::string as_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = c < 0x80 ? 1 : utf8_sequence(text, at);
        if (length == 0) {
            append_utf8_of_latin1(out, c);
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

ResultSet combine_results(std::vector<NamedResultFile> files) {
    drop_repeated_records(files);
    ResultSet set;
    struct Record {
        const std::string* file;
        const PreciseTimed* timed;
        long run = -1;  // the run it went to
    };
    std::vector<Record> records;
    // The records that may still take a report, by what they agree in, in
    // file order: one list for CSV reports, one for text reports.
    struct Waiting {
        std::vector<size_t> records;
        size_t next = 0;
    };
    std::unordered_map<std::string, Waiting> for_csv, for_text;
    for (const NamedResultFile& named : files) {
        set.sources.push_back(named.name);
        for (const PreciseTimed& timed : named.file.precise) {
            std::array<std::vector<double>, timed_test_count> seconds;
            if (reported_seconds(timed, seconds)) {
                const std::string load_type = as_utf8(timed.load_type);
                for (bool text : {false, true})
                    (text ? for_text : for_csv)[agreement_key(load_type, timed.file_size,
                                                              timed.record_sizes, seconds, text)]
                        .records.push_back(records.size());
            }
            records.push_back({&named.name, &timed});
        }
    }
    auto partner_of = [&](const TimedRun& report) -> long {
        if (!keyable(report)) return -1;
        const bool text = report.format == TimedRun::Format::text;
        auto& index = text ? for_text : for_csv;
        // The record's texts are UTF-8; the report's bytes are Latin-1, or
        // UTF-8 already where the station's terminal gave it that.
        for (const std::string& load_type : {utf8_of_latin1(report.load_type), report.load_type}) {
            const auto found = index.find(agreement_key(load_type, report.file_size,
                                                        report.record_sizes, report.seconds, text));
            if (found == index.end() || found->second.next == found->second.records.size())
                continue;
            return static_cast<long>(found->second.records[found->second.next++]);
        }
        return -1;
    };

    std::vector<CombinedRun> runs;
    for (const NamedResultFile& named : files) {
        for (const TimedRun& report : named.file.runs) {
            const long partner = partner_of(report);
            if (partner < 0) {
                runs.push_back(run_of_report(named.name, report));
                continue;
            }
            Record& record = records[static_cast<size_t>(partner)];
            if (record.run >= 0) {
                // The other form of the report already made the run.
                CombinedRun& run = runs[static_cast<size_t>(record.run)];
                run.pieces.insert(run.pieces.end() - 1,
                                  run_of_report(named.name, report).pieces[0]);
                continue;
            }
            record.run = static_cast<long>(runs.size());
            runs.push_back(run_of_report(named.name, report));
            add_record(runs.back(), *record.file, *record.timed);
        }
    }

    // A record without a report stands behind the run of the record before
    // it, so that a terminated run keeps its place among the others.
    std::vector<std::vector<CombinedRun>> behind(runs.size() + 1);
    long last_run = -1;
    for (const Record& record : records) {
        if (record.run >= 0) {
            last_run = record.run;
            continue;
        }
        CombinedRun run;
        add_record(run, *record.file, *record.timed);
        behind[static_cast<size_t>(last_run + 1)].push_back(std::move(run));
    }
    for (CombinedRun& run : behind[0]) set.runs.push_back(std::move(run));
    for (size_t r = 0; r < runs.size(); ++r) {
        set.runs.push_back(std::move(runs[r]));
        for (CombinedRun& run : behind[r + 1]) set.runs.push_back(std::move(run));
    }

    for (NamedResultFile& named : files) {
        for (LoadRecord& load : named.file.loads)
            set.loads.push_back({named.name, std::move(load)});
        for (BuildRun& build : named.file.builds)
            set.builds.push_back({named.name, std::move(build)});
        for (ReportWarning& warning : named.file.warnings)
            set.warnings.push_back({named.name, warning.line, std::move(warning.message)});
    }
    return set;
}
