// LockedPtrList: a doubly linked list of data pointers with a critical
// section of its own and one walk cursor that every walker shares. It holds
// the style registry's pool of shareable attribute sets and the entry and
// group lists of composite geometry items.
//
// Nodes come from blocks of nodesPerBlock nodes that are chained together and
// freed only all at once, when the list goes; a node that leaves the list goes
// to the free-node list. The list never owns the data it points to.
//
// Each operation takes the lock for itself only. The cursor is shared, so a
// caller that walks (Rewind, then GetNext until NULL) holds the lock around
// the whole walk, or otherwise makes sure no other walk of the same list runs
// meanwhile. The lock is recursive.
#pragma once

#include "platform/sync.h"
#include "platform/win_types.h"

class LockedPtrList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    void* data;
  };

  explicit LockedPtrList(int nodesPerBlock);
  // Deletes the critical section and frees every node block; the data
  // pointers are left alone.
  ~LockedPtrList();
  LockedPtrList(const LockedPtrList&) = delete;
  LockedPtrList& operator=(const LockedPtrList&) = delete;

  // Links a node with data after the tail. A walk that had run off the end
  // (cursor NULL) continues with the new node. NULL when no node block can be
  // allocated; the list is then unchanged.
  Node* AddTail(void* data);
  // Cursor and current node := the head; returns the head.
  Node* Rewind();
  // The data of the cursor's node, which becomes the current node while the
  // cursor moves on; NULL once the cursor has run off the end.
  void* GetNext();
  // Unlinks the first node from the head whose data is data and puts it on
  // the free-node list; a cursor or current node on it moves to its next
  // node. FALSE, with the list unchanged, when no node holds data.
  BOOL Remove(void* data);
  // The same for a node that AddTail gave and that is still in the list,
  // without the search: for callers that keep their nodes.
  void RemoveNode(Node* node);

  // The list's lock, for a caller that holds it across several operations
  // (a CriticalSectionLock on it).
  CRITICAL_SECTION* lock() { return &lock_; }

  ULONG count() const { return count_; }
  Node* head() const { return head_; }
  Node* tail() const { return tail_; }
  Node* current() const { return current_; }

 private:
  // Takes a node from the free-node list, first refilling it from a new block.
  Node* TakeFreeNode();

  Node* head_;
  Node* tail_;
  ULONG count_;
  Node* freeNodes_;
  // Each block is an array of nodesPerBlock + 1 nodes; the first one's next
  // field chains the blocks.
  Node* blocks_;
  ULONG nodesPerBlock_;
  CRITICAL_SECTION lock_;
  Node* cursor_;   // the next node to hand out
  Node* current_;  // the node handed out last
};
