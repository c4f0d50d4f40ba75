// Content-search throughput against ripgrep (plain files) and pdfgrep (PDFs), warm cache, in one
// run:
//
//   build/bench/content/bench_content [RUNS]      (or bench/content/run.sh)
//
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
//          one large manual among them is most of its time), rg their bytes; and both over the
//          entries but the PDFs
//   pdf    against `pdfgrep -r -l` as one process, and as 8 processes over 25 files each
//   docx   ours alone (no peer reads docx text)
// The peers are started with posix_spawnp (argv, no shell), their output going to a file that
// is counted. Our figures leave out building the candidate list from the index.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "features/content/file_kind.h"
#include "features/content/run.h"
#include "doc_fixtures.h"
#include "peer_process.h"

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
constexpr uint64_t kBinaryBytes = uint64_t(671) << 20;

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

Corpus make_corpus() {
  std::string pattern = (fs::temp_directory_path() / "seekwell-content-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  Corpus corpus;
  corpus.root = pattern;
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

bool is_elf(const fs::path& path) {
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  return std::string_view(magic, sizeof magic) == "\x7f" "ELF";
}

// Binaries of the system, read in place: the same files on every run of one machine.
std::vector<content::Candidate> system_binaries(uint64_t& bytes) {
  std::vector<fs::path> paths;
  for (const char* top : {"/usr/lib", "/usr/bin"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (!it->is_regular_file(size_ec) || it->is_symlink(size_ec)) continue;
      const uint64_t size = it->file_size(size_ec);
      if (!size_ec && size >= (64 << 10) && size <= (uint64_t(100) << 20)) paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<content::Candidate> found;
  bytes = 0;
  for (const fs::path& path : paths) {
    if (bytes >= kBinaryBytes) break;
    if (!is_elf(path)) continue;
    found.push_back(candidate(path, uint32_t(found.size())));
    bytes += found.back().size;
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Corpus corpus = make_corpus();
  const std::string plain_dir = (corpus.root / "plain").string(), pdf_dir = (corpus.root / "pdf").string();
  std::printf("%d plain files of %zu KB (%.1f MB), as many of Latin, Greek and Cyrillic UTF-8 (%.1f MB), %d PDFs "
              "(%.1f MB), %d docx (%.1f MB); %d runs, median; %zu workers\n",
              kPlainFiles, kPlainBytes / 1024, double(corpus.plain_bytes) / 1e6, double(corpus.utf8_bytes) / 1e6,
              kDocuments,
              double(corpus.pdf_bytes) / 1e6, kDocuments, double(corpus.docx_bytes) / 1e6, runs,
              content::default_workers());
  const std::string utf8_dir = (corpus.root / "utf8").string();
  const auto rg = [&](std::vector<std::string> command) {
    return [&corpus, command] { return bench::run_peers(corpus.root, {command}); };
  };
  compare("plain", runs, corpus.plain_bytes,
          {{"ours, case-sensitive", [&] { return ours(corpus.plain, true); }},
           {"rg -F -l", rg({"rg", "-F", "-l", kPhrase, plain_dir})}});
  compare("plain", runs, corpus.plain_bytes,
          {{"ours, ignoring case", [&] { return ours(corpus.plain, false); }},
           {"rg -F -i -l", rg({"rg", "-F", "-i", "-l", kPhrase, plain_dir})}});
  compare("utf8", runs, corpus.utf8_bytes,
          {{"ours, ignoring case", [&] { return ours(corpus.utf8, false, kUtf8Phrase); }},
           {"rg -F -i -l", rg({"rg", "-F", "-i", "-l", kUtf8Phrase, utf8_dir})}});
  uint64_t binary_bytes = 0;
  const std::vector<content::Candidate> binaries = system_binaries(binary_bytes);
  std::printf("%zu binaries (%.1f MiB)\n", binaries.size(), double(binary_bytes) / (1 << 20));
  compare("binary", runs, binary_bytes,
          {{"ours, case-sensitive", [&] { return ours(binaries, true); }},
           {"rg -F -l -a -uuu", rg(with_paths({"rg", "-F", "-l", "-a", "-uuu", kPhrase}, binaries))}});
  compare("binary", runs, binary_bytes,
          {{"ours, ignoring case", [&] { return ours(binaries, false); }},
           {"rg -F -i -l -a -uuu", rg(with_paths({"rg", "-F", "-i", "-l", "-a", "-uuu", kPhrase}, binaries))}});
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
  std::vector<content::Candidate> no_pdfs;
  for (const content::Candidate& entry : docs)
    if (content::kind_of(entry.path) != content::FileKind::kPdf) no_pdfs.push_back(entry);
  std::printf("%zu of them not PDF\n", no_pdfs.size());
  compare("doc", runs, doc_bytes,
          {{"ours, case-sensitive, no PDF", [&] { return ours(no_pdfs, true, kDocPhrase); }},
           {"rg -F -l -L, same entries", rg(with_paths({"rg", "-F", "-l", "-L", kDocPhrase}, no_pdfs))}});
  compare("doc", runs, doc_bytes,
          {{"ours, ignoring case, no PDF", [&] { return ours(no_pdfs, false, kDocPhrase); }},
           {"rg -F -i -l -L, same entries", rg(with_paths({"rg", "-F", "-i", "-l", "-L", kDocPhrase}, no_pdfs))}});
  compare("pdf", runs, corpus.pdf_bytes,
          {{"ours, ignoring case", [&] { return ours(corpus.pdf, false); }},
           {"pdfgrep -r -l", rg({"pdfgrep", "-r", "-l", kPhrase, pdf_dir})},
           {"pdfgrep -l, 8 jobs", [&] { return bench::run_peers(corpus.root, pdfgrep_jobs(corpus.pdf, 8)); }}});
  compare("docx", runs, corpus.docx_bytes, {{"ours, ignoring case", [&] { return ours(corpus.docx, false); }}});

  fs::remove_all(corpus.root);
  return 0;
}
