#pragma once
// The few kinds of failure that Velumo's modules report. Only app/web turns them into HTTP
// replies: InvalidInput → 400 (its message is French and shown to the user unchanged),
// RevisionConflict → 409 (tested before InvalidInput), NotFound → 404. File-system failures
// are std::filesystem::filesystem_error or std::system_error. Modules derive their own kinds
// from these (lessons::UnreadableLesson, a lesson file that is not YAML, is an InvalidInput),
// so that no error of a library they use reaches their callers.

#include <stdexcept>
#include <string>

namespace velumo {

// Input that the user can correct; the message is meant for the user.
class InvalidInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file on disk is no longer the version that the editor read.
class RevisionConflict : public InvalidInput {
 public:
  using InvalidInput::InvalidInput;
};

// A lesson, sequence, file or feature that does not exist. The message carries what was
// looked for (a slug, a sequence name, a file name).
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velumo
