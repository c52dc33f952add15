// A unit of work handed to the main thread through the run loop. Derived
// types override Operate (the work) and Reset (clearing for reuse); with
// `recycle` set, the run loop keeps the object in a pool of its concrete type.
#pragma once

class RunloopObserver {
 public:
  virtual ~RunloopObserver() = default;
  virtual void Operate() {}
  virtual void Reset() {}

  bool recycle = false;
};
