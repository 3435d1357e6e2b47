// Peak memory of the bank routes in the real server: a 100,000-row CSV, a
// 100,000-entry MT940 and a 30,000-entry CAMT.053 upload, each measured as
// the growth of the server's peak resident memory over what it held before
// the request, against the file's size (goal: at most 8 x); then the
// staging list of every line, against the size of its reply. Numbers, not
// a gate.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/child_process.hpp"
#include "server_process.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// Every third row, from row 0 on, is negative: row 0 is 2025-01-01,-10.00,Betaling 0 and row 4 is
// 2025-05-05,14.04,Betaling 4.
std::string csv_file(int rows) {
  std::string s = "datum,bedrag,omschrijving\n";
  for (int i = 0; i < rows; ++i) {
    s += fmt::format("2025-{:02}-{:02},{}{}.{:02},Betaling {}\n", 1 + i % 12, 1 + i % 28, i % 3 ? "" : "-",
                     10 + i % 900, i % 100, i);
  }
  return s;
}

std::string mt940_file(int entries) {
  std::string s = ":20:STMT\n:25:NL02RABO0123456789EUR\n:60F:C250101EUR1000,00\n";
  for (int i = 0; i < entries; ++i) {
    // Entry i carries the same date, amount, side, payer and text as entry i of camt_file(), on
    // the same own account. The reference sets them apart, M here and C there, so keep the
    // prefixes different if both are to be staged. As 2500 is a multiple of 100, i % 100 still
    // fits the payer's number: entry 2501 is NL01BANK0000000001.
    s += fmt::format(":61:25{:02}{:02}{}{},{:02}NTRFNONREF//M{}\n:86:/CNTP/NL{:02}BANK{:010}/BANKNL2A/Relatie {} BV///"
                     "REMI/USTD//Betaling {}/\n",
                     1 + i % 12, 1 + i % 28, i % 3 ? "C" : "D", 10 + i % 900, i % 100, i, i % 100, i % 2500,
                     i % 2500, i);
  }
  return s + ":62F:C250630EUR1000,00\n";
}

std::string camt_file(int entries) {
  std::string s =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id></Acct>";
  for (int i = 0; i < entries; ++i) {
    s += fmt::format(
        "<Ntry><Amt Ccy=\"EUR\">{}.{:02}</Amt><CdtDbtInd>{}</CdtDbtInd><BookgDt><Dt>2025-{:02}-{:02}</Dt></BookgDt>"
        "<AcctSvcrRef>C{}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Relatie {} BV</Nm></Dbtr><DbtrAcct>"
        "<Id><IBAN>NL{:02}BANK{:010}</IBAN></Id></DbtrAcct></RltdPties>"
        "<RmtInf><Ustrd>Betaling {}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
        10 + i % 900, i % 100, i % 3 ? "CRDT" : "DBIT", 1 + i % 12, 1 + i % 28, i, i % 2500, i % 100, i % 2500, i);
  }
  return s + "</Stmt></BkToCstmrStmt></Document>";
}

// One row of the printed table. Sizes are in bytes but memory is in KiB, so a ratio of the two
// needs a factor of 1024.
struct Figure {
  std::string name;
  double bytes;      // the file or reply
  double peak_kib;   // growth of the peak over what was resident before
  double seconds;
  int status;
};

// One request through curl, the server's peak measured around it.
Figure measure(const bench::ServerProcess& server, const std::string& name, const std::vector<std::string>& args,
               double bytes, const std::string& session) {
  std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total} %{size_download}",
                                "-H", "x-session-id: " + session};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto before = server.rss_kib();
  // The resident size is read first and the peak reset just before the request; otherwise the peak
  // of an earlier, larger request would be counted for this one.
  server.reset_peak_rss();
  const auto result = core::run_program(argv, std::chrono::seconds(600));
  const auto peak = server.peak_rss_kib();
  int status = 0;
  double seconds = 0, size = 0;
  // Reads the three values in the order of the -w format above. If curl prints nothing usable,
  // status stays 0 and main stops on it.
  std::sscanf(result.out.c_str(), "%d %lf %lf", &status, &seconds, &size);
  // Uploads pass their file's size; the staging list passes 0 and so takes the number of bytes
  // curl downloaded.
  return {name, bytes > 0 ? bytes : size, static_cast<double>(peak - before), seconds, status};
}

}  // namespace

int main(int, char** argv) {
  const fs::path dir = bench::make_temp_dir("morvinta-bank-memory");
  const fs::path db = dir / "morvinta.db";
  std::vector<Figure> figures;
  {
    bench::ServerProcess server(bench::server_binary(argv[0]), dir, db);
    const auto session = bench::add_admin_session(db);
    // The contents are built in this process, so holding all three at once does not add to the
    // server's memory.
    const struct {
      const char* name;
      const char* query;
      const char* filename;
      std::string content;
    } files[] = {
        {"POST /bank/parse, CSV 100,000 rows", "format=csv", "a.csv", csv_file(100'000)},
        {"POST /bank/parse, MT940 100,000 entries", "format=mt940", "a.sta", mt940_file(100'000)},
        {"POST /bank/parse, CAMT.053 30,000 entries", "format=camt053", "a.xml", camt_file(30'000)},
    };
    for (const auto& f : files) {
      const fs::path path = dir / f.filename;
      // The temporary stream closes at the end of this statement, so the file is complete before
      // curl opens it.
      std::ofstream(path, std::ios::binary) << f.content;
      const std::vector<std::string> args{"-F", "file=@" + path.string() + ";filename=" + f.filename,
                                          server.url(std::string("/api/v1/bank/parse?") + f.query)};
      // The second round sends the same file to the same server, now with its lines staged and
      // with whatever memory the first round left resident, which counts in the starting figure
      // instead of the growth.
      for (int round = 1; round <= 2; ++round) {
        auto figure = measure(server, f.name + std::string(round == 1 ? "" : " (again)"), args,
                              static_cast<double>(f.content.size()), session);
        // A refused upload may use little memory, so it ends the run rather than appearing as a
        // good figure.
        if (figure.status != 200) throw std::runtime_error(figure.name + " answered " + std::to_string(figure.status));
        figures.push_back(figure);
      }
    }
    for (int round = 1; round <= 2; ++round) {
      // The count in the label is fixed text, 100,000 + 100,000 + 30,000, and is not read back;
      // adjust it along with the file sizes.
      auto figure = measure(server, std::string("GET /bank/staging, 230,000 lines") + (round == 1 ? "" : " (again)"),
                            {server.url("/api/v1/bank/staging")}, 0, session);
      if (figure.status != 200) throw std::runtime_error(figure.name + " answered " + std::to_string(figure.status));
      figures.push_back(figure);
    }
  }
  std::printf("%-48s %10s %12s %8s %8s %s\n", "request", "size MiB", "peak +MiB", "x size", "seconds", "goal");
  for (const auto& f : figures) {
    // A growth of 20,480 KiB over a file of 4,194,304 bytes gives 20,971,520 / 4,194,304 = 5.00,
    // within the goal. The verdict is only printed and leaves the exit code alone.
    const double ratio = f.peak_kib * 1024 / f.bytes;
    std::printf("%-48s %10.1f %12.1f %8.2f %8.2f %s\n", f.name.c_str(), f.bytes / 1048576, f.peak_kib / 1024, ratio,
                f.seconds, ratio <= 8 ? "met (<= 8 x)" : "NOT MET (<= 8 x)");
  }
  std::error_code ec;
  // Runs after the server's scope has closed, so the database is no longer being served when its
  // directory goes.
  fs::remove_all(dir, ec);
}
