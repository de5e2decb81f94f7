// Where the window class's four extra words live. Running copies of the shell share them
// (the instance registry is one such store); without a store the window system keeps
// them in this process only.
#pragma once

#include <cstdint>

namespace kova::host {

// Index 0 to 3 are the extra words; ClassWordIcon is the class icon the first copy chose,
// which later copies take over.
constexpr int ClassWordIcon = 4;
constexpr int ClassWordStoreSize = 5;

class ClassWordStore {
 public:
  virtual ~ClassWordStore() = default;
  virtual uint16_t Get(int index) = 0;
  virtual void Set(int index, uint16_t value) = 0;
  // Holds the other copies off while several words are read and written as one step.
  virtual void Lock() {}
  virtual void Unlock() {}
  // This copy ends: it no longer counts among the running copies.
  virtual void CountOut() {}
  // Cheap: whether another copy may have written the words since this one last looked.
  virtual bool MayHaveChanged() { return false; }
};

}  // namespace kova::host
