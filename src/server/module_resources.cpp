/*
 * Gathers the module's resources into one table that is built once, on the first call to
 * ModuleResources: the two registrar scripts as raw text, the type library image, the string table
 * and a version block. VersionWriter assembles the version block byte by byte. Open writes a block
 * header with its length left as zero, the caller appends the value and child blocks, and Close
 * then patches the real length into the header. Blocks therefore have to be closed innermost
 * first.
 */
#include "server/module_resources.h"

#include <vector>

#include "server/vnfacet_type_library.h"

namespace {

// Registrar scripts; %MODULE% is the module's full path. The class ids and
// the type library id are those of server/vnfacet_ids.h.
const char kFacetReaderScript[] = R"(HKCR
{
	VNFacet.FacetReader.1 = s 'FacetReader Class'
	{
		CLSID = s '{9A6E2F47-1C3D-4E8A-B502-6D913FC4287E}'
	}
	VNFacet.FacetReader = s 'FacetReader Class'
	{
		CLSID = s '{9A6E2F47-1C3D-4E8A-B502-6D913FC4287E}'
		CurVer = s 'VNFacet.FacetReader.1'
	}
	NoRemove CLSID
	{
		ForceRemove {9A6E2F47-1C3D-4E8A-B502-6D913FC4287E} = s 'FacetReader Class'
		{
			ProgID = s 'VNFacet.FacetReader.1'
			VersionIndependentProgID = s 'VNFacet.FacetReader'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{5D0C3A8E-41F2-4C6B-8E19-2A70D463B105}'
		}
	}
}
)";

const char kStyleLibraryScript[] = R"(HKCR
{
	VNFacet.StyleLibrary.1 = s 'StyleLibrary Class'
	{
		CLSID = s '{3F8B71D2-6A05-47C9-93EE-145C80A2D63B}'
	}
	VNFacet.StyleLibrary = s 'StyleLibrary Class'
	{
		CLSID = s '{3F8B71D2-6A05-47C9-93EE-145C80A2D63B}'
	}
	NoRemove CLSID
	{
		ForceRemove {3F8B71D2-6A05-47C9-93EE-145C80A2D63B} = s 'StyleLibrary Class'
		{
			ProgID = s 'VNFacet.StyleLibrary.1'
			VersionIndependentProgID = s 'VNFacet.StyleLibrary'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'both'
			}
		}
	}
}
)";

// Each entry pairs a string id from module_resources.h with its UTF-16 text. The table's entry
// count is taken from sizeof in ModuleResources.
const StringResource kStrings[] = {
    {kProjectNameStringId, u"VNFacet"},
    {kStyleLibraryNameStringId, u"StyleLibrary Class"},
};

// ---- Version block ----
// The stored form of a version resource: nested blocks of {u16 length, u16
// value length, u16 type (1 text, 0 binary), UTF-16 key and terminator,
// padding to 4 bytes, value, padding, children}, little-endian.

class VersionWriter {
 public:
  // Opens a block; returns its start for Close.
  size_t Open(const char16_t* key, WORD valueLength, WORD type) {
    // Padding before the header puts every block on a 4-byte boundary. That padding counts toward
    // the length of the enclosing block, because the parent's Close runs later.
    Align();
    const size_t start = bytes_.size();
    // This is a placeholder for the block length; Close overwrites these two bytes.
    PutU16(0);
    PutU16(valueLength);
    PutU16(type);
    PutText(key);
    Align();
    return start;
  }
  // The length runs from the header to the current end, so it covers everything written since
  // Open, children included. It is stored as 16 bits, low byte first.
  void Close(size_t start) {
    const size_t length = bytes_.size() - start;
    bytes_[start] = BYTE(length);
    bytes_[start + 1] = BYTE(length >> 8);
  }
  // A text entry of a string table: its value length counts UTF-16 units
  // with the terminator.
  void Text(const char16_t* key, const char16_t* value) {
    // Example: for "VNFacet" the loop counts 7 units plus 1 for the terminator, giving 8. The
    // block is a 6-byte header, "InternalName" with its terminator (26 bytes, ending at 32,
    // already aligned) and a 16-byte value, so Close writes 48.
    WORD units = 1;
    for (const char16_t* c = value; *c != 0; ++c) ++units;
    const size_t start = Open(key, units, 1);
    PutText(value);
    Close(start);
  }
  void PutU16(WORD v) {
    bytes_.push_back(BYTE(v));
    bytes_.push_back(BYTE(v >> 8));
  }
  void PutU32(DWORD v) {
    PutU16(WORD(v));
    PutU16(WORD(v >> 16));
  }
  void PutText(const char16_t* text) {
    for (; *text != 0; ++text) PutU16(WORD(*text));
    PutU16(0);
  }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// File and product version 1.0.0.1; a DLL (type 2) for 32-bit Windows (OS
// 0x00040004), language 0x0409 with code page 1200.
std::vector<BYTE> BuildVersionBlock() {
  // This is the byte size of the 13 DWORDs pushed after the root header. It becomes the root
  // block's value length.
  constexpr DWORD kFixedInfoSize = 13 * 4;
  constexpr DWORD kVersionHigh = 0x00010000;  // 1.0
  constexpr DWORD kVersionLow = 0x00000001;   // .0.1
  VersionWriter out;
  const size_t root = out.Open(u"VS_VERSION_INFO", kFixedInfoSize, 0);
  const DWORD fixed[13] = {0xFEEF04BD, 0x00010000, kVersionHigh, kVersionLow, kVersionHigh, kVersionLow, 0x3F,
                           0,          0x00040004, 2,            0,           0,            0};
  for (DWORD v : fixed) out.PutU32(v);
  const size_t stringInfo = out.Open(u"StringFileInfo", 0, 1);
  // The key is the language 0409 followed by the code page 04B0 in hex, which is 1200. It has to
  // match the Translation pair written below.
  const size_t table = out.Open(u"040904B0", 0, 1);
  out.Text(u"CompanyName", u"");
  out.Text(u"FileDescription", u"VNFacet Module");
  out.Text(u"FileVersion", u"1, 0, 0, 1");
  out.Text(u"InternalName", u"VNFacet");
  out.Text(u"LegalCopyright", u"");
  out.Text(u"OriginalFilename", u"VNFacet.DLL");
  out.Text(u"ProductName", u"VNFacet Module");
  out.Text(u"ProductVersion", u"1, 0, 0, 1");
  out.Text(u"OLESelfRegister", u"");
  out.Close(table);
  out.Close(stringInfo);
  const size_t varInfo = out.Open(u"VarFileInfo", 0, 1);
  // The value is two WORDs, 4 bytes: the language, then the code page.
  const size_t translation = out.Open(u"Translation", 4, 0);
  out.PutU16(0x0409);
  out.PutU16(1200);
  out.Close(translation);
  out.Close(varInfo);
  // The root closes last, so its length covers the whole buffer.
  out.Close(root);
  return out.Bytes();
}

}  // namespace

const ResourceTable& ModuleResources() {
  // Function-local statics are built once, in this order. The pointers that resources takes into
  // these vectors stay valid for the life of the module.
  static const std::vector<BYTE> version = BuildVersionBlock();
  static const std::vector<BYTE> typeLibrary = VNFacetTypeLibraryImage();
  static const BinaryResource resources[] = {
      {"REGISTRY", MAKEINTRESOURCE(kFacetReaderScriptId), kFacetReaderScript, sizeof kFacetReaderScript - 1},
      {"REGISTRY", MAKEINTRESOURCE(kStyleLibraryScriptId), kStyleLibraryScript, sizeof kStyleLibraryScript - 1},
      {"TYPELIB", MAKEINTRESOURCE(1), typeLibrary.data(), DWORD(typeLibrary.size())},
      {RT_VERSION, MAKEINTRESOURCE(1), version.data(), DWORD(version.size())},
  };
  // The counts come from sizeof, so adding an entry to either array needs no other change.
  static const ResourceTable table = {kStrings, sizeof kStrings / sizeof kStrings[0], resources,
                                      sizeof resources / sizeof resources[0]};
  return table;
}
