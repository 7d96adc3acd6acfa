#pragma once

// The options of qor-write-samples (built as qor-gen, installed under the
// name that says what it does), in one table: its parsing, its --help and the
// test that holds its manual page to them read this.

namespace qor::samples {

inline constexpr const char* kProgramName = "qor-write-samples";

struct SampleOption {
  const char* name;
  const char* value;  // nullptr: the option takes no value
  bool required;
  const char* help;
};

inline constexpr SampleOption kSampleOptions[] = {
    {"--out", "DIR", true, "the folder the files are written into; made when missing"},
    {"--files", "K", true, "how many payment files to write"},
    {"--records", "N", true, "how many records each file holds (per file: K files hold K*N records)"},
    {"--seed", "S", false,
     "the seed the records are derived from (default 1): the same seed writes the same files; "
     "files are named PAY_S<seed>_<number>.DAT"},
    {"--duplicates", "F", false,
     "the share of records, 0 to 1, that repeat an earlier record's account, period and amount, "
     "which a load rejects (default 0)"},
    {"--help", nullptr, false, "this text"},
};

}  // namespace qor::samples
