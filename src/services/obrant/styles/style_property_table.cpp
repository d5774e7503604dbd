/*
 * Gives each style property resource id a display name, an optional keyword and two printf
 * templates, one for one-line text and one for tagged text. The doubled percent signs mean that a
 * first formatting with the row's name leaves a single %s for the value: kLine with "Diffuse"
 * gives "Diffuse(%s)". Rows whose tagged template spells out its own tag have no %s for the name,
 * so that first pass only turns %%s into %s. kQuoted puts the value in single quotes, as for file
 * names. Some display names carry their own quotes, such as "'Linear'".
 */
#include "services/obrant/styles/style_vocabulary.h"

namespace {

// Name(value) and <Key>value</Key>, the frames of most rows.
constexpr const char* kLine = "%s(%%s)";
// The same string fills both %s, so the closing tag always repeats the opening one.
constexpr const char* kTag = "<%s>%%s</%s>";
// Name('value'): file names and quoted words.
constexpr const char* kQuoted = "%s('%%s')";

}  // namespace

// The order is the one the host's resource table and the loader walk; the
// ids are unique.
const StylePropertyRow StylePropertyTable[kStylePropertyRowCount] = {
    {59247, "On", nullptr, kLine, kTag},
    {59248, "Off", nullptr, kLine, kTag},
    {59192, "None", nullptr, kLine, kTag},
    {59240, "Low", nullptr, kLine, kTag},
    {59241, "Medium", nullptr, kLine, kTag},
    {59242, "High", nullptr, kLine, kTag},
    {59285, "Material", "MATERIAL", kLine, kTag},
    {59159, "Diffuse", nullptr, kLine, "<DIFF>%%s</DIFF>"},
    {59161, "Ambient", nullptr, kLine, "<AMB>%%s</AMB>"},
    {59160, "Specular", nullptr, kLine, "<SPEC>%%s</SPEC>"},
    {59162, "Emission", nullptr, kLine, "<EMISS>%%s</EMISS>"},
    {59164, "Opacity", nullptr, kLine, "<ALPHA>%%s</ALPHA>"},
    {59163, "Shininess", nullptr, kLine, "<SHINE>%%s</SHINE>"},
    {59244, "Reflectivity", nullptr, kLine, "<extREFLECT>%%s</extREFLECT>"},
    {59249, "Refraction", nullptr, kLine, "<extREFRACT>%%s</extREFRACT>"},
    {59245, "Cast Shadows", nullptr, kLine, "<extCASTSHADOWS>%%s</extCASTSHADOWS>"},
    {59246, "Accept Shadows", nullptr, kLine, "<extACCEPTSHADOWS>%%s</extACCEPTSHADOWS>"},
    {59152, "Edge Properties", "extWIREFRAME", kLine, kTag},
    {59153, "Line Color", nullptr, kLine, "<extWIRECOLOR>%%s</extWIRECOLOR>"},
    {59154, "Line Pattern", nullptr, kLine, "<extWIRESTIPPLE>%%s</extWIRESTIPPLE>"},
    {59155, "Line Pattern Scale", nullptr, kLine, "<extWIRESTIPPLESCALE>%%s</extWIRESTIPPLESCALE>"},
    {59156, "Line Width", nullptr, kLine, "<extWIREWIDTH>%%s</extWIREWIDTH>"},
    {59250, "Texture", "TEXTURE", kQuoted, "<extFILE>'%%s'</extFILE>"},
    {59269, "World Scale", nullptr, kLine, "<extWORLDSCALE>%%s</extWORLDSCALE>"},
    {59270, "Surface Scale", nullptr, kLine, "<extSCALE>%%s</extSCALE>"},
    {59263, "Offset", nullptr, kLine, "<extOFFSET>%%s</extOFFSET>"},
    {59265, "Rotation", nullptr, kLine, "<extROTATION>%%s</extROTATION>"},
    {59266, "Weight", nullptr, kLine, "<extWEIGHT>%%s</extWEIGHT>"},
    {59268, "Transparent Color", nullptr, kLine, "<extCLEARCOLOR>%%s</extCLEARCOLOR>"},
    {59258, "Bump Map", "extBUMPMAP", kQuoted, "<extFILE>'%%s'</extFILE>"},
    {59267, "Height", nullptr, kLine, "<extHEIGHT>%%s</extHEIGHT>"},
    {59284, "Skybox", "extSKYBOX", kLine, kTag},
    {59277, "Environment Box", "extENVIRONMENTBOX", kLine, kTag},
    {59278, "Single Image", "extIMAGE", kQuoted, kTag},
    {59279, "Sphere Map", "extSPHEREMAP", kQuoted, kTag},
    {59271, "Front", nullptr, kQuoted, "<extFRONT>'%%s'</extFRONT>"},
    {59274, "Right", nullptr, kQuoted, "<extRIGHT>'%%s'</extRIGHT>"},
    {59272, "Back", nullptr, kQuoted, "<extBACK>'%%s'</extBACK>"},
    {59273, "Left", nullptr, kQuoted, "<extLEFT>'%%s'</extLEFT>"},
    {59276, "Bottom", nullptr, kQuoted, "<extBOTTOM>'%%s'</extBOTTOM>"},
    {59275, "Top", nullptr, kQuoted, "<extTOP>'%%s'</extTOP>"},
    {59280, "Azimuth", nullptr, kLine, "<extAZIMUTH>%%s</extAZIMUTH>"},
    {59281, "Altitude", nullptr, kLine, "<extALTITUDE>%%s</extALTITUDE>"},
    {59282, "Roll", nullptr, kLine, "<extROLL>%%s</extROLL>"},
    {59283, "Field of View", nullptr, kLine, "<extFOV>%%s</extFOV>"},
    {59170, "View Style", "extSCENE", kLine, "<extVIEWSTYLE>%%s</extVIEWSTYLE>"},
    {59169, "RenderMode", nullptr, kQuoted, "<extRENDERMODE>'%%s'</extRENDERMODE>"},
    {59179, "View Default", "DEFAULT", kLine, kTag},
    {59180, "Wireframe", "Wireframe", kLine, kTag},
    {59182, "Outline", "Silhouette", kLine, kTag},
    {59183, "Hidden Line", "HiddenLine", kLine, kTag},
    {59184, "Filled Hidden Line", "FilledHiddenLine", kLine, kTag},
    {59185, "Vector Hidden Line", "VectorHiddenLine", kLine, kTag},
    {59186, "Constant Shaded", "Flat", kLine, kTag},
    {59187, "Smooth Shaded", "Smooth", kLine, kTag},
    {59260, "Smooth w/Mesh Overlay", "SmoothMesh", kLine, kTag},
    {59259, "Smooth w/VHL Overlay", "SmoothVhl", kLine, kTag},
    {59188, "Phong Shaded", "Phong", kLine, kTag},
    {59189, "Radiosity", "Radiosity", kLine, kTag},
    {59190, "Ray Trace", "RayTrace", kLine, kTag},
    {59191, "Allow Overrides", nullptr, kLine, "<extALLOWOVERRIDES>%%s</extALLOWOVERRIDES>"},
    {59239, "Antialias Level", nullptr, kLine, "<extANTIALIASLEVEL>%%s</extANTIALIASLEVEL>"},
    {59252, "Fog", "extFOG", kLine, kTag},
    {59253, "'Exponential'", nullptr, kLine, kTag},
    {59254, "'Exponential Squared'", nullptr, kLine, kTag},
    {59255, "'Linear'", nullptr, kLine, kTag},
    {59257, "Start", nullptr, kLine, "<extSTART>%%s</extSTART>"},
    {59286, "End", nullptr, kLine, "<extEND>%%s</extEND>"},
    {59256, "Density", nullptr, kLine, "<extDENSITY>%%s</extDENSITY>"},
    {59287, "Color", nullptr, kLine, "<extCOLOR>%%s</extCOLOR>"},
    {59251, "Shadows", nullptr, kLine, "<extSHADOWS>%%s</extSHADOWS>"},
    {59289, "Textures", nullptr, kLine, "<extTEXTURES>%%s</extTEXTURES>"},
    {59290, "Reflections", nullptr, kLine, "<extREFLECTIONS>%%s</extREFLECTIONS>"},
    {59193, "Ambient Light", nullptr, kLine, "<AMBIENT>%%s</AMBIENT>"},
    {59202, "Hidden Lines", "extHIDDENLINE", kLine, kTag},
    {59206, "Dim By %", nullptr, "%s(%%s%%%%)", "<extDIMPERCENTAGE>%%s</extDIMPERCENTAGE>"},
    {59291, "Gradient", nullptr, kQuoted, "<extGRADIENT>'%%s'</extGRADIENT>"},
    {59292, "Horizontal", nullptr, kLine, kTag},
    {59293, "Vertical", nullptr, kLine, kTag},
    {59294, "Diagonal Up", nullptr, kLine, kTag},
    {59295, "Diagonal Down", nullptr, kLine, kTag},
    {59296, "Square Spot", nullptr, kLine, kTag},
    {59297, "Circular Spot", nullptr, kLine, kTag},
    {59298, "Color 1", nullptr, kLine, "<extCOLOR1>%%s</extCOLOR1>"},
    {59299, "Color 2", nullptr, kLine, "<extCOLOR2>%%s</extCOLOR2>"},
    {59300, "Center", nullptr, kLine, "<extCENTER>%%s</extCENTER>"},
    {59288, "Reflection Box", nullptr, kLine, kTag},
    {59150, "undefined", nullptr, kLine, kTag},
};

// A linear search over all rows. It returns a pointer into the static table, which stays valid for
// the life of the program, or NULL for an id no row has.
const StylePropertyRow* FindStyleProperty(ULONG id) {
  for (const StylePropertyRow& row : StylePropertyTable)
    if (row.id == id) return &row;
  return nullptr;
}
