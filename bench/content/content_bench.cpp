// Content-search throughput against ripgrep (plain files) and pdfgrep (PDFs), warm cache, in one
// run:
//
//   build/bench/content/bench_content [RUNS [SET...]]      (or bench/content/run.sh)
//
// SET names the sets to run (plain, utf8, binary, doc, pdf, docx); every one when none is named.
// Writes, in a temporary folder removed at the end, 10,000 plain files of 20 KB (and as many of
// non-ASCII text), 200 small PDFs
// and 200 docx files, one in 50 of each holding the phrase. Every contender runs once to warm
// the page cache and to check that it finds the same files as we do, then RUNS times (default
// 5), ours and the peers of a set in turns; the table gives the median time, the throughput and
// the ratio to us:
//   plain  content::run (the workers of content_search) against `rg -F -l` (case-sensitive) and
//          against `rg -F -i -l` (case-insensitive, as the page's default search is)
//   utf8   as many files of Latin (with diacritics), Greek and Cyrillic words, the phrase
//          "Åsmund Ørsted" in one in 50 (half of them in capitals), ignoring case, against
//          `rg -F -i -l`
//   binary the system's own programs and libraries (ELF files of 64 KiB to 100 MiB under /usr/lib
//          and /usr/bin, by path, up to 671 MiB), which hold no hit: case-sensitive against
//          `rg -F -l -a -uuu` and ignoring case against `rg -F -i -l -a -uuu`
//   doc    every file and link under /usr/share/doc, as an index lists them (links among them, by
//          their own size), "license" case-sensitive against `rg -F -l -L` and ignoring case
//          against `rg -F -i -l -L`, each over the folder (following links to folders too, so it
//          reads more files) and over the same entries as ours; ours reads the PDFs' text (the
//          one large manual among them is most of its time), rg their bytes; both over the
//          entries but the PDFs; and ours over the PDFs alone
//   pdf    against `pdfgrep -r -l` as one process, and as 8 processes over 25 files each
//   docx   ours alone (no peer reads docx text)
// The peers are started with posix_spawnp (argv, no shell), their output going to a file that
// is counted. Our figures leave out building the candidate list from the index; our searches
// run on the process's worker pool, as the program's do.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "features/content/file_kind.h"
#include "features/content/run.h"
#include "doc_fixtures.h"
#include "peer_process.h"
#include "system_binaries.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPhrase = "Amber Lighthouse";
// Typed as the files hold it; half the hits hold it in capitals.
constexpr const char* kUtf8Phrase = "Åsmund Ørsted";
constexpr const char* kUtf8Capitals = "ÅSMUND ØRSTED";
constexpr int kPlainFiles = 10'000;
constexpr size_t kPlainBytes = 20 * 1024;
constexpr int kDocuments = 200;
constexpr int kHitEvery = 50;

using Clock = std::chrono::steady_clock;

// Deterministic filler text: words of a small vocabulary, lines of about 70 bytes.
const std::vector<std::string> kAsciiWords = {"river", "stone", "window", "quiet", "harbour", "seven", "lantern",
                                              "meadow", "copper", "signal", "winter", "orchard", "paper", "bright"};
// Latin with diacritics, Greek and Cyrillic, capitals among them.
const std::vector<std::string> kUtf8Words = {"fjäll", "Ångström", "straße", "École", "garçon", "θάλασσα",
                                             "Λόγος", "море", "Москва", "river", "Łódź", "česky", "harbour", "øl"};

class Filler {
 public:
  std::string text(size_t bytes, const std::vector<std::string>& words = kAsciiWords) {
    std::string out;
    size_t line = 0;
    while (out.size() < bytes) {
      const std::string& word = words[next() % words.size()];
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
  std::vector<content::Candidate> plain, utf8, pdf, docx;
  uint64_t plain_bytes = 0, utf8_bytes = 0, pdf_bytes = 0, docx_bytes = 0;
};

content::Candidate candidate(const fs::path& path, uint32_t row) {
  return {path.string(), uint64_t(fs::file_size(path)), 1, row};
}

// A corpus of no files: the temporary folder alone, for the peers' output.
Corpus scratch_only() {
  std::string pattern = (fs::temp_directory_path() / "seekwell-content-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  Corpus corpus;
  corpus.root = pattern;
  return corpus;
}

Corpus make_corpus() {
  Corpus corpus = scratch_only();
  for (const char* sub : {"plain", "utf8", "pdf", "docx"}) fs::create_directories(corpus.root / sub);
  Filler filler;
  for (int i = 0; i < kPlainFiles; ++i) {
    std::string text = filler.text(kPlainBytes);
    if (i % kHitEvery == 0) text.replace(kPlainBytes / 2, std::string_view(kPhrase).size(), kPhrase);
    const fs::path path = corpus.root / "plain" / ("note" + std::to_string(i) + ".txt");
    fixtures::write_file(path, text);
    corpus.plain.push_back(candidate(path, uint32_t(i)));
    corpus.plain_bytes += text.size();
  }
  for (int i = 0; i < kPlainFiles; ++i) {
    std::string text = filler.text(kPlainBytes, kUtf8Words);
    if (i % kHitEvery == 0) {
      const std::string_view phrase = i % (2 * kHitEvery) ? kUtf8Capitals : kUtf8Phrase;
      const size_t at = text.find(' ', kPlainBytes / 2);  // between two words, not inside a letter
      text.insert(at, std::string(" ") + std::string(phrase));
    }
    const fs::path path = corpus.root / "utf8" / ("note" + std::to_string(i) + ".txt");
    fixtures::write_file(path, text);
    corpus.utf8.push_back(candidate(path, uint32_t(i)));
    corpus.utf8_bytes += text.size();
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

// The system's binaries as candidates.
std::vector<content::Candidate> system_binaries(uint64_t& bytes) {
  std::vector<content::Candidate> found;
  bytes = 0;
  for (const bench::BinaryFile& file : bench::system_binaries()) {
    found.push_back({file.path, file.size, 1, uint32_t(found.size())});
    bytes += file.size;
  }
  return found;
}

// Every entry but the folders under a folder, links not followed, each with its own size (lstat),
// as a scan of the folder records them.
std::vector<content::Candidate> listed_files(const char* top, uint64_t& bytes) {
  std::vector<content::Candidate> found;
  bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end; it != end;
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    found.push_back({it->path().string(), uint64_t(st.st_size), 1, uint32_t(found.size())});
    if (S_ISREG(st.st_mode)) bytes += uint64_t(st.st_size);
  }
  return found;
}

std::vector<std::string> with_paths(std::vector<std::string> command, const std::vector<content::Candidate>& files) {
  for (const content::Candidate& file : files) command.push_back(file.path);
  return command;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

using Contender = std::pair<const char*, std::function<size_t()>>;

// Every contender once to warm up (its hit count is kept), then `runs` rounds in which each runs
// once in turn, so that a change in the machine's load falls on all of them alike; the median
// seconds of each.
std::vector<double> time_in_turns(int runs, const std::vector<Contender>& contenders, std::vector<size_t>& found) {
  found.clear();
  for (const Contender& contender : contenders) found.push_back(contender.second());
  std::vector<std::vector<double>> seconds(contenders.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t c = 0; c < contenders.size(); ++c) {
      const auto start = Clock::now();
      contenders[c].second();
      seconds[c].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& each : seconds) medians.push_back(median(std::move(each)));
  return medians;
}

size_t ours(const std::vector<content::Candidate>& candidates, bool case_sensitive, const char* phrase = kPhrase) {
  std::atomic<bool> cancel{false};
  content::RunOptions options;
  options.case_sensitive = case_sensitive;
  options.pdf.helper = SEEKWELL_PDF_HELPER;
  options.pool = &content::process_pool();  // as the program's searches run
  return content::run(candidates, phrase, cancel, options).hits.size();
}

// pdfgrep -l over the files in `jobs` slices at once.
std::vector<std::vector<std::string>> pdfgrep_jobs(const std::vector<content::Candidate>& files, size_t jobs) {
  std::vector<std::vector<std::string>> commands(jobs, {"pdfgrep", "-l", kPhrase});
  for (size_t i = 0; i < files.size(); ++i) commands[i % jobs].push_back(files[i].path);
  return commands;
}

// The first contender is ours; the ratio is each one's time over ours.
void compare(const char* set, int runs, uint64_t bytes, const std::vector<Contender>& contenders) {
  std::vector<size_t> found;
  const std::vector<double> seconds = time_in_turns(runs, contenders, found);
  for (size_t c = 0; c < contenders.size(); ++c)
    std::printf("%-6s %-28s %9.1f ms %9.1f MB/s %6zu hits   ours/peer throughput %5.2fx\n", set, contenders[c].first,
                seconds[c] * 1e3, double(bytes) / seconds[c] / 1e6, found[c], seconds[c] / seconds[0]);
}

// Whether the set is among those named after RUNS (every set when none is).
bool chosen(int argc, char** argv, std::string_view set) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i)
    if (set == argv[i]) return true;
  return false;
}

void compare_generated(int runs, const Corpus& corpus, int argc, char** argv) {
  const std::string plain_dir = (corpus.root / "plain").string(), pdf_dir = (corpus.root / "pdf").string();
  const std::string utf8_dir = (corpus.root / "utf8").string();
  const auto rg = [&](std::vector<std::string> command) {
    return [&corpus, command] { return bench::run_peers(corpus.root, {command}); };
  };
  if (chosen(argc, argv, "plain")) {
    compare("plain", runs, corpus.plain_bytes,
            {{"ours, case-sensitive", [&] { return ours(corpus.plain, true); }},
             {"rg -F -l", rg({"rg", "-F", "-l", kPhrase, plain_dir})}});
    compare("plain", runs, corpus.plain_bytes,
            {{"ours, ignoring case", [&] { return ours(corpus.plain, false); }},
             {"rg -F -i -l", rg({"rg", "-F", "-i", "-l", kPhrase, plain_dir})}});
  }
  if (chosen(argc, argv, "utf8"))
    compare("utf8", runs, corpus.utf8_bytes,
            {{"ours, ignoring case", [&] { return ours(corpus.utf8, false, kUtf8Phrase); }},
             {"rg -F -i -l", rg({"rg", "-F", "-i", "-l", kUtf8Phrase, utf8_dir})}});
  if (chosen(argc, argv, "pdf"))
    compare("pdf", runs, corpus.pdf_bytes,
            {{"ours, ignoring case", [&] { return ours(corpus.pdf, false); }},
             {"pdfgrep -r -l", rg({"pdfgrep", "-r", "-l", kPhrase, pdf_dir})},
             {"pdfgrep -l, 8 jobs", [&] { return bench::run_peers(corpus.root, pdfgrep_jobs(corpus.pdf, 8)); }}});
  if (chosen(argc, argv, "docx"))
    compare("docx", runs, corpus.docx_bytes, {{"ours, ignoring case", [&] { return ours(corpus.docx, false); }}});
}

void compare_binaries(int runs, const fs::path& scratch) {
  const auto rg = [&](std::vector<std::string> command) {
    return [&scratch, command] { return bench::run_peers(scratch, {command}); };
  };
  uint64_t binary_bytes = 0;
  const std::vector<content::Candidate> binaries = system_binaries(binary_bytes);
  std::printf("%zu binaries (%.1f MiB)\n", binaries.size(), double(binary_bytes) / (1 << 20));
  compare("binary", runs, binary_bytes,
          {{"ours, case-sensitive", [&] { return ours(binaries, true); }},
           {"rg -F -l -a -uuu", rg(with_paths({"rg", "-F", "-l", "-a", "-uuu", kPhrase}, binaries))}});
  compare("binary", runs, binary_bytes,
          {{"ours, ignoring case", [&] { return ours(binaries, false); }},
           {"rg -F -i -l -a -uuu", rg(with_paths({"rg", "-F", "-i", "-l", "-a", "-uuu", kPhrase}, binaries))}});
}

void compare_docs(int runs, const fs::path& scratch) {
  const auto rg = [&](std::vector<std::string> command) {
    return [&scratch, command] { return bench::run_peers(scratch, {command}); };
  };
  constexpr const char* kDocs = "/usr/share/doc";
  constexpr const char* kDocPhrase = "license";
  uint64_t doc_bytes = 0;
  const std::vector<content::Candidate> docs = listed_files(kDocs, doc_bytes);
  std::printf("%zu entries under %s (%.1f MB in regular files)\n", docs.size(), kDocs, double(doc_bytes) / 1e6);
  compare("doc", runs, doc_bytes,
          {{"ours, case-sensitive", [&] { return ours(docs, true, kDocPhrase); }},
           {"rg -F -l -L, the folder", rg({"rg", "-F", "-l", "-L", kDocPhrase, kDocs})},
           {"rg -F -l -L, our entries", rg(with_paths({"rg", "-F", "-l", "-L", kDocPhrase}, docs))}});
  compare("doc", runs, doc_bytes,
          {{"ours, ignoring case", [&] { return ours(docs, false, kDocPhrase); }},
           {"rg -F -i -l -L, the folder", rg({"rg", "-F", "-i", "-l", "-L", kDocPhrase, kDocs})},
           {"rg -F -i -l -L, our entries", rg(with_paths({"rg", "-F", "-i", "-l", "-L", kDocPhrase}, docs))}});
  std::vector<content::Candidate> no_pdfs, pdfs;
  for (const content::Candidate& entry : docs)
    (content::kind_of(entry.path) == content::FileKind::kPdf ? pdfs : no_pdfs).push_back(entry);
  std::printf("%zu of them not PDF\n", no_pdfs.size());
  compare("doc", runs, doc_bytes,
          {{"ours, case-sensitive, no PDF", [&] { return ours(no_pdfs, true, kDocPhrase); }},
           {"rg -F -l -L, same entries", rg(with_paths({"rg", "-F", "-l", "-L", kDocPhrase}, no_pdfs))}});
  compare("doc", runs, doc_bytes,
          {{"ours, ignoring case, no PDF", [&] { return ours(no_pdfs, false, kDocPhrase); }},
           {"rg -F -i -l -L, same entries", rg(with_paths({"rg", "-F", "-i", "-l", "-L", kDocPhrase}, no_pdfs))}});
  // The long pole: the PDFs' text alone, each on a worker of its own.
  uint64_t pdf_bytes = 0;
  for (const content::Candidate& pdf : pdfs) pdf_bytes += pdf.size;
  compare("doc", runs, pdf_bytes, {{"ours, ignoring case, PDFs only", [&] { return ours(pdfs, false, kDocPhrase); }}});
}

}  // namespace

// RUNS, then the sets to run (plain, utf8, binary, doc, pdf, docx); every set when none is named.
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool generated = chosen(argc, argv, "plain") || chosen(argc, argv, "utf8") || chosen(argc, argv, "pdf") ||
                         chosen(argc, argv, "docx");
  const Corpus corpus = generated ? make_corpus() : scratch_only();
  if (generated)
    std::printf("%d plain files of %zu KB (%.1f MB), as many of Latin, Greek and Cyrillic UTF-8 (%.1f MB), %d PDFs "
                "(%.1f MB), %d docx (%.1f MB); ",
                kPlainFiles, kPlainBytes / 1024, double(corpus.plain_bytes) / 1e6, double(corpus.utf8_bytes) / 1e6,
                kDocuments, double(corpus.pdf_bytes) / 1e6, kDocuments, double(corpus.docx_bytes) / 1e6);
  std::printf("%d runs, median; %zu workers\n", runs, content::default_workers());
  compare_generated(runs, corpus, argc, argv);
  if (chosen(argc, argv, "binary")) compare_binaries(runs, corpus.root);
  if (chosen(argc, argv, "doc")) compare_docs(runs, corpus.root);
  fs::remove_all(corpus.root);
  return 0;
}
