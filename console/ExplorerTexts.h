// The Patch explorer's captions, hints and messages.
#pragma once

namespace ExplorerTexts {

// The & makes the e after it the entry's mnemonic key.
inline constexpr char ExplorerMenu[] = "Patch &explorer";
// Shown as the entry's status tip, not in the menu itself.
inline constexpr char ExplorerMenuHint[] =
    "Every field of the selected slot's last download, its bits, and what changed";
inline constexpr char ExplorerTitle[] = "Patch explorer";
inline constexpr char ExplorerDownloadAgain[] = "Download again";
inline constexpr char ExplorerDownloadAgainHint[] =
    "Downloads the slot again and shows the fields that changed since the last download";
inline constexpr char ExplorerComparePrevious[] = "Compare with previous";
// The ellipsis here and the arrows below are not ASCII: decode these texts with fromUtf8, since
// fromLatin1 would turn each such character into three.
inline constexpr char ExplorerCompareFile[] = "Compare with…";
inline constexpr char ExplorerPreviousChange[] = "◀ Change";
inline constexpr char ExplorerNextChange[] = "Change ▶";
inline constexpr char ExplorerFilterHint[] = "Filter paths and values";
// For a slot without a single download; ExplorerNoPrevious is for one that has a last download but
// none before it.
inline constexpr char ExplorerNothingDownloaded[] =
    "The slot holds no download yet: download it in the console, or press Download again";
inline constexpr char ExplorerNoPrevious[] =
    "The slot was downloaded once only: nothing to compare with";
inline constexpr char ExplorerPreviousDownload[] = "the previous download";
inline constexpr char ExplorerWhatWasThere[] = "what was there";

}  // namespace ExplorerTexts
