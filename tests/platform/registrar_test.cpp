/*
 * Runs registrar scripts against a registry sandbox and compares the trees they leave, as
 * RegistryTreeText dumps them. RunScript feeds a script with a single MODULE replacement to
 * RegistrarRunScript, and SetText plants keys that a script must remove or keep. The tests cover
 * registering and unregistering a class, value types, quoting and replacements, scripts rejected
 * before any write, registry errors returned as HRESULTs, and a script read from a registered
 * resource.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/testing.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/registry_dump.h"

namespace {

// The shape of a served class's script: ProgIDs, a NoRemove CLSID key, a
// ForceRemove class key with its server and a named value.
const char kClassScript[] = R"(HKCR
{
	Test.Widget.1 = s 'Widget Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Widget Class'
		{
			ProgID = s 'Test.Widget.1'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)";

// The class key that kClassScript creates with ForceRemove; the first test plants a stale subkey
// below it.
const char kClassKey[] = "CLSID\\{11111111-2222-3333-4444-555555555555}";

// Passes the string's length as the script size; the default module is the path the class dumps
// expect for InprocServer32.
HRESULT RunScript(const std::string& script, BOOL doRegister, const char* module = "/opt/lib/widget.so") {
  const RegistrarReplacement replacements[] = {{"MODULE", module}};
  return RegistrarRunScript(script.data(), script.size(), replacements, 1, doRegister);
}

// Creates every missing key on path and stores text with its NUL; a null name sets the key's
// default value, which dumps show as @. A failed ASSERT returns from this helper only.
void SetText(HKEY root, const char* path, const char* name, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1)));
  RegCloseKey(key);
}

}  // namespace

// The scripts write below the roots; each test does so in a registry file of
// its own, so that the trees it compares hold its own keys alone.
class Registrar : public ::testing::Test {
 private:
  RegistrySandbox registry_;
};

TEST_F(Registrar, RegistersAndUnregistersTheTreeTheScriptDescribes) {
  // What an earlier registration left in the class key goes with it; the
  // other classes below CLSID stay.
  SetText(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\Stale").c_str(), nullptr, "old");
  // A second class below CLSID that no step of the script names.
  SetText(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}", nullptr, "Other");

  // ForceRemove drops the class key, with the planted Stale subkey, before writing it anew, so
  // Stale is missing from the dump below.
  ASSERT_EQ(S_OK, RunScript(kClassScript, TRUE));
  EXPECT_EQ("Test.Widget.1\n"
            "Test.Widget.1 @ = s 'Widget Class'\n"
            "Test.Widget.1\\CLSID\n"
            "Test.Widget.1\\CLSID @ = s '{11111111-2222-3333-4444-555555555555}'\n",
            RegistryTreeText(HKEY_CLASSES_ROOT, "Test.Widget.1"));
  // Programmable has no value, so it shows as a key line alone.
  EXPECT_EQ("CLSID\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555} @ = s 'Widget Class'\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32 @ = s '/opt/lib/widget.so'\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32 ThreadingModel = s 'Apartment'\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID @ = s 'Test.Widget.1'\n"
            "CLSID\\{11111111-2222-3333-4444-555555555555}\\Programmable\n"
            "CLSID\\{99999999-0000-0000-0000-000000000000}\n"
            "CLSID\\{99999999-0000-0000-0000-000000000000} @ = s 'Other'\n",
            RegistryTreeText(HKEY_CLASSES_ROOT, "CLSID"));

  // Registering again gives the same tree.
  const std::string once = RegistryTreeText(HKEY_CLASSES_ROOT, "CLSID");
  // The second run finds every key in place; ForceRemove rebuilds the class key, so nothing is
  // added twice.
  ASSERT_EQ(S_OK, RunScript(kClassScript, TRUE));
  EXPECT_EQ(once, RegistryTreeText(HKEY_CLASSES_ROOT, "CLSID"));

  // Unregistering removes the ProgID key and the class key with everything below them; CLSID is
  // NoRemove, so it stays with the other class.
  ASSERT_EQ(S_OK, RunScript(kClassScript, FALSE));
  EXPECT_EQ("", RegistryTreeText(HKEY_CLASSES_ROOT, "Test.Widget.1"));
  EXPECT_EQ("CLSID\n"
            "CLSID\\{99999999-0000-0000-0000-000000000000}\n"
            "CLSID\\{99999999-0000-0000-0000-000000000000} @ = s 'Other'\n",
            RegistryTreeText(HKEY_CLASSES_ROOT, "CLSID"));
  // Unregistering what is not there succeeds and changes nothing.
  EXPECT_EQ(S_OK, RunScript(kClassScript, FALSE));
}

TEST_F(Registrar, UnregisterKeepsKeysThatStillHoldOthersSubkeys) {
  const char script[] = R"(HKCU {
    Shared = s 'x' {
      val Mine = d 7
      NoRemove val Kept = s 'k'
      Own = s 'y'
    }
  })";
  ASSERT_EQ(S_OK, RunScript(script, TRUE));
  // Foreign is added after registering, so the script has no entry for it.
  SetText(HKEY_CURRENT_USER, "Shared\\Foreign", nullptr, "f");
  ASSERT_EQ(S_OK, RunScript(script, FALSE));
  // Shared still holds Foreign: it stays, its own value Mine goes, the
  // NoRemove value stays, and the default value is the key's own.
  EXPECT_EQ("Shared\n"
            "Shared @ = s 'x'\n"
            "Shared Kept = s 'k'\n"
            "Shared\\Foreign\n"
            "Shared\\Foreign @ = s 'f'\n",
            RegistryTreeText(HKEY_CURRENT_USER, "Shared"));
}

TEST_F(Registrar, ValueTypesReplacementsAndQuotes) {
  // Inside quotes, '' stands for one quote and %% for one percent sign. d takes a decimal number
  // up to 4294967295 or a 0x hex number, and b takes pairs of hex digits. Delete removes Gone on
  // registering.
  const char script[] = "HKCU { 'Quoted Name' = s 'it''s %MODULE%, 100%%' { val Number = d 4294967295\n"
                        "val Hex = d 0x1F val Bytes = b '00ff7A' val Empty = s '' } Delete Gone }";
  SetText(HKEY_CURRENT_USER, "Gone\\Deep", nullptr, "g");
  // A quote in a replacement is part of the value.
  ASSERT_EQ(S_OK, RunScript(script, TRUE, "/home/o'neil/w.so"));
  // 0x1F is stored as 31, and the bytes 00 ff 7A dump in lower case.
  EXPECT_EQ("Quoted Name\n"
            "Quoted Name @ = s 'it's /home/o'neil/w.so, 100%'\n"
            "Quoted Name Number = d 4294967295\n"
            "Quoted Name Hex = d 31\n"
            "Quoted Name Bytes = b 00ff7a\n"
            "Quoted Name Empty = s ''\n",
            RegistryTreeText(HKEY_CURRENT_USER, "Quoted Name"));
  EXPECT_EQ("", RegistryTreeText(HKEY_CURRENT_USER, "Gone"));
  // A replacement is made once: its own %...% stays as it is.
  ASSERT_EQ(S_OK, RunScript("HKCU { Plain = s '%MODULE%' }", TRUE, "%MODULE%"));
  EXPECT_EQ("Plain\nPlain @ = s '%MODULE%'\n", RegistryTreeText(HKEY_CURRENT_USER, "Plain"));
}

TEST_F(Registrar, BadScriptsChangeNothing) {
  std::string deep = "HKCU {";
  // Nests one more k key than kRegistrarMaxDepth below the root, closed by as many braces.
  for (int i = 0; i <= kRegistrarMaxDepth; ++i) deep += " k {";
  for (int i = 0; i <= kRegistrarMaxDepth; ++i) deep += " }";
  deep += " }";
  // Several scripts write Marker before their error, and the first one even completes a whole HKCU
  // block. Marker's absence afterwards shows that a script is checked in full before any write.
  const struct {
    std::string script;
    HRESULT expected;
  } cases[] = {
      {"HKCU { Marker = s 'm' } HKCR { A = s 'x' ", REGISTRAR_E_SYNTAX},  // unclosed block
      {"HKCU { Marker = s 'm' } }", REGISTRAR_E_UNKNOWNROOT},
      {"HKCU { Marker = s 'unterminated }", REGISTRAR_E_SYNTAX},
      {"HKCU { Marker = x 'm' }", REGISTRAR_E_SYNTAX},
      {"HKCU { Marker = s m }", REGISTRAR_E_SYNTAX},
      {"HKCU { Marker = }", REGISTRAR_E_SYNTAX},
      {"HKCU { val V = s 'v' }", REGISTRAR_E_SYNTAX},  // a value on a root key
      {"HKCU { Marker { ForceRemove val V = s 'v' } }", REGISTRAR_E_SYNTAX},
      {"HKCU { Delete Marker = s 'm' }", REGISTRAR_E_SYNTAX},
      {"HKCU { 'a\\b' = s 'm' }", REGISTRAR_E_SYNTAX},
      {"HKCU { '' = s 'm' }", REGISTRAR_E_SYNTAX},
      {"HKCU { Marker = s '%NOPE%' }", REGISTRAR_E_UNKNOWNREPLACEMENT},
      {"HKCU { Marker = s '%MODULE' }", REGISTRAR_E_UNKNOWNREPLACEMENT},
      {"HKCU { Marker = d 4294967296 }", REGISTRAR_E_BADVALUE},
      {"HKCU { Marker = d 12a }", REGISTRAR_E_BADVALUE},
      {"HKCU { Marker = d 0x }", REGISTRAR_E_BADVALUE},
      {"HKCU { Marker = b 'abc' }", REGISTRAR_E_BADVALUE},
      {"HKCU { Marker = b 'zz' }", REGISTRAR_E_BADVALUE},
      {"HKEY_NOWHERE { Marker }", REGISTRAR_E_UNKNOWNROOT},
      {"'HKCU' { Marker }", REGISTRAR_E_UNKNOWNROOT},
      {"HKCU Marker", REGISTRAR_E_SYNTAX},
      {deep, REGISTRAR_E_TOODEEP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, RunScript(c.script, TRUE)) << c.script;
    EXPECT_EQ("", RegistryTreeText(HKEY_CURRENT_USER, "Marker")) << c.script;
    EXPECT_EQ("", RegistryTreeText(HKEY_CURRENT_USER, "k")) << c.script;
  }
  // The script ends at its first NUL, as a resource's terminator ends it.
  const char withNul[] = "HKCU { Marker }\0 garbage {";
  // sizeof includes the text after the NUL, which would be a syntax error if it were read.
  EXPECT_EQ(S_OK, RegistrarRunScript(withNul, sizeof withNul, nullptr, 0, TRUE));
  // A null script with a nonzero size is rejected, while an empty script of size zero succeeds and
  // does nothing.
  EXPECT_EQ(E_INVALIDARG, RegistrarRunScript(nullptr, 3, nullptr, 0, TRUE));
  EXPECT_EQ(S_OK, RegistrarRunScript("", 0, nullptr, 0, TRUE));
}

TEST_F(Registrar, RegistryFailuresComeBackAsTheirCodes) {
  SetText(HKEY_CURRENT_USER, "Locked", nullptr, "l");
  // From here on, writes to Locked fail inside the registry itself rather than in the script's
  // parsing.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, "Locked", TRUE));
  // ForceRemove must delete Locked first; the ERROR_ACCESS_DENIED it gets comes back wrapped by
  // HRESULT_FROM_WIN32.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), RunScript("HKCU { ForceRemove Locked = s 'x' }", TRUE));
  // Creating the subkey Sub below Locked fails the same way.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), RunScript("HKCU { Locked { Sub } }", TRUE));
  EXPECT_EQ("Locked\nLocked @ = s 'l'\n", RegistryTreeText(HKEY_CURRENT_USER, "Locked"));
}

TEST_F(Registrar, RunsAModulesScriptResource) {
  const char script[] = "HKCU { FromResource = s '%MODULE%' }";
  // The size leaves out the string's NUL, so the resource holds only the script's characters.
  const BinaryResource resources[] = {{"REGISTRY", MAKEINTRESOURCE(102), script, DWORD(sizeof script - 1)}};
  const ResourceTable table = {nullptr, 0, resources, 1};
  // Registers the table for the null module, the module that RegistrarRunResource is given below.
  ASSERT_TRUE(RegisterModuleResources(nullptr, &table));
  // The replacement name is lower case yet fills %MODULE%, so replacement names match without
  // case.
  const RegistrarReplacement module[] = {{"module", "m.so"}};
  EXPECT_EQ(S_OK, RegistrarRunResource(nullptr, MAKEINTRESOURCE(102), "REGISTRY", module, 1, TRUE));
  EXPECT_EQ("FromResource\nFromResource @ = s 'm.so'\n", RegistryTreeText(HKEY_CURRENT_USER, "FromResource"));
  // An id missing from the table gives ERROR_RESOURCE_NAME_NOT_FOUND as an HRESULT.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND),
            RegistrarRunResource(nullptr, MAKEINTRESOURCE(104), "REGISTRY", module, 1, TRUE));
  EXPECT_TRUE(UnregisterModuleResources(nullptr));
}
