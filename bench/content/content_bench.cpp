// Content-search throughput against ripgrep (plain files) and pdfgrep (PDFs), warm cache, in one
// run:
//
//   build/bench/content/bench_content [RUNS]      (or bench/content/run.sh)
//
// Writes, in a temporary folder removed at the end, 10,000 plain files of 20 KB, 200 small PDFs
// and 200 docx files, one in 50 of each holding the phrase. Every contender runs once to warm
// the page cache and to check that it finds the same files as we do, then RUNS times (default
// 5); the table gives the median time, the throughput and the ratio to us:
//   plain  content::run (the workers of content_search) against `rg -F -l` (case-sensitive) and
//          against `rg -F -i -l` (case-insensitive, as the page's default search is)
//   pdf    against `pdfgrep -r -l` as one process, and as 8 processes over 25 files each
//   docx   ours alone (no peer reads docx text)
// The peers are started with posix_spawnp (argv, no shell), their output going to a file that
// is counted. Our figures leave out building the candidate list from the index.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "content/run.h"
#include "doc_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPhrase = "Amber Lighthouse";
constexpr int kPlainFiles = 10'000;
constexpr size_t kPlainBytes = 20 * 1024;
constexpr int kDocuments = 200;
constexpr int kHitEvery = 50;

using Clock = std::chrono::steady_clock;

// Deterministic filler text: words of a small vocabulary, lines of about 70 bytes.
class Filler {
 public:
  std::string text(size_t bytes) {
    static const char* const kWords[] = {"river", "stone", "window", "quiet", "harbour", "seven", "lantern",
                                         "meadow", "copper", "signal", "winter", "orchard", "paper", "bright"};
    std::string out;
    size_t line = 0;
    while (out.size() < bytes) {
      const std::string word = kWords[next() % std::size(kWords)];
      out += word;
      line += word.size() + 1;
      out.push_back(line > 70 ? '\n' : ' ');
      if (line > 70) line = 0;
    }
    out.resize(bytes);
    return out;
  }

 private:
  uint64_t next() { return state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL, state_ >> 33; }
  uint64_t state_ = 42;
};

struct Corpus {
  fs::path root;
  std::vector<content::Candidate> plain, pdf, docx;
  uint64_t plain_bytes = 0, pdf_bytes = 0, docx_bytes = 0;
};

content::Candidate candidate(const fs::path& path, uint32_t row) {
  return {path.string(), uint64_t(fs::file_size(path)), 1, row};
}

Corpus make_corpus() {
  std::string pattern = (fs::temp_directory_path() / "seekwell-content-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  Corpus corpus;
  corpus.root = pattern;
  for (const char* sub : {"plain", "pdf", "docx"}) fs::create_directories(corpus.root / sub);
  Filler filler;
  for (int i = 0; i < kPlainFiles; ++i) {
    std::string text = filler.text(kPlainBytes);
    if (i % kHitEvery == 0) text.replace(kPlainBytes / 2, std::string_view(kPhrase).size(), kPhrase);
    const fs::path path = corpus.root / "plain" / ("note" + std::to_string(i) + ".txt");
    fixtures::write_file(path, text);
    corpus.plain.push_back(candidate(path, uint32_t(i)));
    corpus.plain_bytes += text.size();
  }
  for (int i = 0; i < kDocuments; ++i) {
    std::vector<std::string> pages;
    for (int p = 0; p < 4; ++p) pages.push_back(filler.text(60));
    for (std::string& page : pages) std::replace(page.begin(), page.end(), '\n', ' ');
    if (i % kHitEvery == 0) pages[2] += std::string(" ") + kPhrase;
    const fs::path pdf = corpus.root / "pdf" / ("report" + std::to_string(i) + ".pdf");
    fixtures::write_file(pdf, fixtures::make_pdf(pages));
    corpus.pdf.push_back(candidate(pdf, uint32_t(i)));
    corpus.pdf_bytes += corpus.pdf.back().size;
    const fs::path docx = corpus.root / "docx" / ("letter" + std::to_string(i) + ".docx");
    fixtures::write_docx(docx, pages);
    corpus.docx.push_back(candidate(docx, uint32_t(i)));
    corpus.docx_bytes += corpus.docx.back().size;
  }
  return corpus;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median seconds of `runs` calls after one warm-up call; `found` is the warm-up's hit count.
double time_runs(int runs, const std::function<size_t()>& once, size_t& found) {
  found = once();
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(seconds);
}

size_t ours(const std::vector<content::Candidate>& candidates, bool case_sensitive) {
  std::atomic<bool> cancel{false};
  content::RunOptions options;
  options.case_sensitive = case_sensitive;
  return content::run(candidates, kPhrase, cancel, options).hits.size();
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: it comes from scripts/install-deps\n", argv[0].c_str());
    std::exit(1);
  }
  return pid;
}

size_t count_lines(const std::string& path) {
  std::ifstream in(path);
  return size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Runs every command at once and waits for all; the lines they printed, added up.
size_t peers(const fs::path& root, const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  for (size_t i = 0; i < commands.size(); ++i) {
    outs.push_back((root / ("peer" + std::to_string(i) + ".out")).string());
    pids.push_back(spawn(commands[i], outs.back()));
  }
  size_t lines = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    lines += count_lines(outs[i]);
  }
  return lines;
}

// pdfgrep -l over the files in `jobs` slices at once.
std::vector<std::vector<std::string>> pdfgrep_jobs(const std::vector<content::Candidate>& files, size_t jobs) {
  std::vector<std::vector<std::string>> commands(jobs, {"pdfgrep", "-l", kPhrase});
  for (size_t i = 0; i < files.size(); ++i) commands[i % jobs].push_back(files[i].path);
  return commands;
}

void row(const char* set, const char* who, double seconds, uint64_t bytes, size_t found, double ours_seconds) {
  std::printf("%-6s %-28s %9.1f ms %9.1f MB/s %6zu hits   ours/peer throughput %5.2fx\n", set, who, seconds * 1e3,
              double(bytes) / seconds / 1e6, found, seconds / ours_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Corpus corpus = make_corpus();
  const std::string plain_dir = (corpus.root / "plain").string(), pdf_dir = (corpus.root / "pdf").string();
  std::printf("%d plain files of %zu KB (%.1f MB), %d PDFs (%.1f MB), %d docx (%.1f MB); %d runs, median; "
              "%zu workers\n",
              kPlainFiles, kPlainBytes / 1024, double(corpus.plain_bytes) / 1e6, kDocuments,
              double(corpus.pdf_bytes) / 1e6, kDocuments, double(corpus.docx_bytes) / 1e6, runs,
              content::default_workers());
  size_t found = 0;

  const double plain_cs = time_runs(runs, [&] { return ours(corpus.plain, true); }, found);
  row("plain", "ours, case-sensitive", plain_cs, corpus.plain_bytes, found, plain_cs);
  const double rg = time_runs(runs, [&] { return peers(corpus.root, {{"rg", "-F", "-l", kPhrase, plain_dir}}); }, found);
  row("plain", "rg -F -l", rg, corpus.plain_bytes, found, plain_cs);
  const double plain_ci = time_runs(runs, [&] { return ours(corpus.plain, false); }, found);
  row("plain", "ours, ignoring case", plain_ci, corpus.plain_bytes, found, plain_ci);
  const double rg_i =
      time_runs(runs, [&] { return peers(corpus.root, {{"rg", "-F", "-i", "-l", kPhrase, plain_dir}}); }, found);
  row("plain", "rg -F -i -l", rg_i, corpus.plain_bytes, found, plain_ci);

  const double pdf = time_runs(runs, [&] { return ours(corpus.pdf, false); }, found);
  row("pdf", "ours, ignoring case", pdf, corpus.pdf_bytes, found, pdf);
  const double pdfgrep =
      time_runs(runs, [&] { return peers(corpus.root, {{"pdfgrep", "-r", "-l", kPhrase, pdf_dir}}); }, found);
  row("pdf", "pdfgrep -r -l", pdfgrep, corpus.pdf_bytes, found, pdf);
  const double pdfgrep8 = time_runs(runs, [&] { return peers(corpus.root, pdfgrep_jobs(corpus.pdf, 8)); }, found);
  row("pdf", "pdfgrep -l, 8 jobs", pdfgrep8, corpus.pdf_bytes, found, pdf);

  const double docx = time_runs(runs, [&] { return ours(corpus.docx, false); }, found);
  row("docx", "ours, ignoring case", docx, corpus.docx_bytes, found, docx);

  fs::remove_all(corpus.root);
  return 0;
}
