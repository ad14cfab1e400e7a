/*
 * Builds the parts of a minimal DOCX package in memory: default_base_template returns a fresh set
 * of part paths mapped to XML text. Ten of the eleven parts are string_view constants glued
 * together at compile time from literal pieces and macros; only word/styles.xml is generated at
 * run time, by styles() walking the latent-style and heading tables. The parts refer to one
 * another by path: the content-types part gives each part its type, and the two relationship parts
 * link the package root to the document and property parts and the document to its satellites.
 * Renaming or adding a part therefore means editing those three constants together.
 */
#include "package/default_template.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tavrolin::package {

namespace {

// Every part is a single line of UTF-8 that starts with this declaration.
#define TAV_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"

// Gives every part that default_base_template adds a content type. The two Default entries cover
// any part ending in .rels or .xml, and each Override gives one part its own type, keyed by the
// part path with a leading slash. A part added without an Override falls back to the plain xml
// Default.
constexpr std::string_view kContentTypes =
    TAV_XML_DECL
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/webSettings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
    "<Override PartName=\"/word/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

// Root relationships to the main document and the two property parts; Targets are relative to the
// package root, so word/document.xml here names the same part as the word/document.xml key in
// default_base_template.
constexpr std::string_view kPackageRels =
    TAV_XML_DECL
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

// Extended properties with zero counts and empty fields; nothing in this file recomputes them, so
// they stay as written whatever content goes into the document.
constexpr std::string_view kApp =
    TAV_XML_DECL
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Template>Normal.dotm</Template><TotalTime>0</TotalTime><Pages>1</Pages><Words>0</Words>"
    "<Characters>0</Characters><Application>Microsoft Office Word</Application>"
    "<DocSecurity>0</DocSecurity><Lines>0</Lines><Paragraphs>0</Paragraphs>"
    "<ScaleCrop>false</ScaleCrop><Company></Company><LinksUpToDate>false</LinksUpToDate>"
    "<CharactersWithSpaces>0</CharactersWithSpaces><SharedDoc>false</SharedDoc>"
    "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>16.0000</AppVersion>"
    "</Properties>";

// Core properties with empty title, subject, keywords, description and last-modified-by, revision
// 1, and fixed created and modified timestamps, so every run writes identical text for this part.
constexpr std::string_view kCore =
    TAV_XML_DECL
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title></dc:title><dc:subject></dc:subject><dc:creator>tavrolin</dc:creator>"
    "<cp:keywords></cp:keywords><dc:description></dc:description>"
    "<cp:lastModifiedBy></cp:lastModifiedBy><cp:revision>1</cp:revision>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";

// The main document. Its root declares many namespace prefixes and lists the optional ones in
// mc:Ignorable, so a reader without them can skip their markup; each prefix named there must also
// be declared on this element. The body holds no paragraph, only the final section properties with
// fixed page size, margins and grid, and its rsidR value is the same string that kSettings
// registers in w:rsids.
constexpr std::string_view kDocument =
    TAV_XML_DECL
    "<w:document xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
    "xmlns:cx1=\"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex\" "
    "xmlns:cx2=\"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex\" "
    "xmlns:cx3=\"http://schemas.microsoft.com/office/drawing/2016/5/9/chartex\" "
    "xmlns:cx4=\"http://schemas.microsoft.com/office/drawing/2016/5/10/chartex\" "
    "xmlns:cx5=\"http://schemas.microsoft.com/office/drawing/2016/5/11/chartex\" "
    "xmlns:cx6=\"http://schemas.microsoft.com/office/drawing/2016/5/12/chartex\" "
    "xmlns:cx7=\"http://schemas.microsoft.com/office/drawing/2016/5/13/chartex\" "
    "xmlns:cx8=\"http://schemas.microsoft.com/office/drawing/2016/5/14/chartex\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:aink=\"http://schemas.microsoft.com/office/drawing/2016/ink\" "
    "xmlns:am3d=\"http://schemas.microsoft.com/office/drawing/2017/model3d\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" "
    "xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\" "
    "xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\" "
    "xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" "
    "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\" "
    "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
    "xmlns:wpi=\"http://schemas.microsoft.com/office/word/2010/wordprocessingInk\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "mc:Ignorable=\"w14 w15 w16se w16cid w16 w16cex wp14\">"
    "<w:body><w:sectPr w:rsidR=\"00B65810\">"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1417\" w:right=\"1701\" w:bottom=\"1417\" w:left=\"1701\" w:header=\"708\" "
    "w:footer=\"708\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/>"
    "</w:sectPr></w:body></w:document>";

// The namespaces of the smaller WordprocessingML parts.
#define TAV_W_NAMESPACES                                                                   \
  "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "              \
  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "       \
  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "              \
  "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "                     \
  "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" "                     \
  "xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\" "              \
  "xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\" "              \
  "xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" "                     \
  "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\" "             \
  "mc:Ignorable=\"w14 w15 w16se w16cid w16 w16cex\""

// Font table with three entries. Like kWebSettings and kStylesHead it takes its root attributes
// from TAV_W_NAMESPACES, which ends with the mc:Ignorable attribute and no trailing space, so each
// user writes the element name and a space before the macro and the closing > after it.
constexpr std::string_view kFontTable =
    TAV_XML_DECL
    "<w:fonts " TAV_W_NAMESPACES ">"
    "<w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/><w:charset w:val=\"00\"/>"
    "<w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/><w:sig w:usb0=\"E4002EFF\" "
    "w:usb1=\"C000247B\" w:usb2=\"00000009\" w:usb3=\"00000000\" w:csb0=\"000001FF\" w:csb1=\"00000000\"/></w:font>"
    "<w:font w:name=\"Times New Roman\"><w:panose1 w:val=\"02020603050405020304\"/><w:charset w:val=\"00\"/>"
    "<w:family w:val=\"roman\"/><w:pitch w:val=\"variable\"/><w:sig w:usb0=\"E0002EFF\" "
    "w:usb1=\"C000785B\" w:usb2=\"00000009\" w:usb3=\"00000000\" w:csb0=\"000001FF\" w:csb1=\"00000000\"/></w:font>"
    "<w:font w:name=\"Calibri Light\"><w:panose1 w:val=\"020F0302020204030204\"/><w:charset w:val=\"00\"/>"
    "<w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/><w:sig w:usb0=\"E4002EFF\" "
    "w:usb1=\"C000247B\" w:usb2=\"00000009\" w:usb3=\"00000000\" w:csb0=\"000001FF\" w:csb1=\"00000000\"/></w:font>"
    "</w:fonts>";

// Settings spell out their own namespace list instead of using TAV_W_NAMESPACES, because this part
// uses the m prefix in mathPr and the o and v prefixes in shapeDefaults, which that macro does not
// declare. Every setting here is a fixed value with no input from this file.
constexpr std::string_view kSettings =
    TAV_XML_DECL
    "<w:settings xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" "
    "xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\" "
    "xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\" "
    "xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" "
    "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\" "
    "xmlns:sl=\"http://schemas.openxmlformats.org/schemaLibrary/2006/main\" "
    "mc:Ignorable=\"w14 w15 w16se w16cid w16 w16cex\">"
    "<w:zoom w:percent=\"100\"/><w:proofState w:grammar=\"clean\"/>"
    "<w:defaultTabStop w:val=\"708\"/><w:hyphenationZone w:val=\"425\"/>"
    "<w:characterSpacingControl w:val=\"doNotCompress\"/>"
    "<w:compat>"
    "<w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/>"
    "<w:compatSetting w:name=\"overrideTableStyleFontSizeAndJustification\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"1\"/>"
    "<w:compatSetting w:name=\"enableOpenTypeFeatures\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"1\"/>"
    "<w:compatSetting w:name=\"doNotFlipMirrorIndents\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"1\"/>"
    "<w:compatSetting w:name=\"differentiateMultirowTableHeaders\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"1\"/>"
    "<w:compatSetting w:name=\"useWord2013TrackBottomHyphenation\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"0\"/>"
    "</w:compat>"
    "<w:rsids><w:rsidRoot w:val=\"00B65810\"/><w:rsid w:val=\"00B65810\"/></w:rsids>"
    "<m:mathPr><m:mathFont m:val=\"Cambria Math\"/><m:brkBin m:val=\"before\"/>"
    "<m:brkBinSub m:val=\"--\"/><m:smallFrac m:val=\"0\"/><m:dispDef/><m:lMargin m:val=\"0\"/>"
    "<m:rMargin m:val=\"0\"/><m:defJc m:val=\"centerGroup\"/><m:wrapIndent m:val=\"1440\"/>"
    "<m:intLim m:val=\"subSup\"/><m:naryLim m:val=\"undOvr\"/></m:mathPr>"
    "<w:themeFontLang w:val=\"es-ES\"/>"
    "<w:clrSchemeMapping w:bg1=\"light1\" w:t1=\"dark1\" w:bg2=\"light2\" w:t2=\"dark2\" "
    "w:accent1=\"accent1\" w:accent2=\"accent2\" w:accent3=\"accent3\" w:accent4=\"accent4\" "
    "w:accent5=\"accent5\" w:accent6=\"accent6\" w:hyperlink=\"hyperlink\" "
    "w:followedHyperlink=\"followedHyperlink\"/>"
    "<w:shapeDefaults><o:shapedefaults v:ext=\"edit\" spidmax=\"1026\"/>"
    "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout></w:shapeDefaults>"
    "<w:decimalSymbol w:val=\",\"/><w:listSeparator w:val=\";\"/>"
    "<w14:docId w14:val=\"5A3C1E27\"/><w15:chartTrackingRefBased/>"
    "<w15:docId w15:val=\"{6F0B2D41-8C3E-4A57-9D12-3B7E5C9A1F08}\"/>"
    "</w:settings>";

// Web settings carry only two empty flag elements inside the shared namespace list.
constexpr std::string_view kWebSettings =
    TAV_XML_DECL
    "<w:webSettings " TAV_W_NAMESPACES "><w:optimizeForBrowser/><w:allowPNG/></w:webSettings>";

constexpr std::string_view kDocumentRels =
    TAV_XML_DECL
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/webSettings\" Target=\"webSettings.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" Target=\"theme/theme1.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" Target=\"fontTable.xml\"/>"
    "</Relationships>";

// Expands to the per-script font list shared by the major and minor theme fonts. Every argument
// must be a string literal, because it is spliced between literal pieces at compile time. The arab
// argument fills three entries, Arab, Hebr and Viet, and the other scripts take fixed typefaces,
// so the major and minor lists differ only in the five argument slots.
#define TAV_SCRIPT_FONTS(jpan, hans, arab, thai, khmr)                                     \
  "<a:font script=\"Jpan\" typeface=\"" jpan "\"/>"                                          \
  "<a:font script=\"Hang\" typeface=\"맑은 고딕\"/>"                                          \
  "<a:font script=\"Hans\" typeface=\"" hans "\"/>"                                          \
  "<a:font script=\"Hant\" typeface=\"新細明體\"/>"                                           \
  "<a:font script=\"Arab\" typeface=\"" arab "\"/>"                                          \
  "<a:font script=\"Hebr\" typeface=\"" arab "\"/>"                                          \
  "<a:font script=\"Thai\" typeface=\"" thai "\"/>"                                          \
  "<a:font script=\"Ethi\" typeface=\"Nyala\"/>"                                             \
  "<a:font script=\"Beng\" typeface=\"Vrinda\"/>"                                            \
  "<a:font script=\"Gujr\" typeface=\"Shruti\"/>"                                            \
  "<a:font script=\"Khmr\" typeface=\"" khmr "\"/>"                                          \
  "<a:font script=\"Knda\" typeface=\"Tunga\"/>"                                             \
  "<a:font script=\"Guru\" typeface=\"Raavi\"/>"                                             \
  "<a:font script=\"Deva\" typeface=\"Mangal\"/>"                                            \
  "<a:font script=\"Telu\" typeface=\"Gautami\"/>"                                           \
  "<a:font script=\"Taml\" typeface=\"Latha\"/>"                                             \
  "<a:font script=\"Viet\" typeface=\"" arab "\"/>"                                          \
  "<a:font script=\"Geor\" typeface=\"Sylfaen\"/>"                                           \
  "<a:font script=\"Armn\" typeface=\"Arial\"/>"

// One gradient stop: pos becomes the stop position and mods are pasted inside a phClr scheme
// colour, so the stop takes the colour the style is applied with, changed by those modifiers. Both
// arguments must be string literals.
#define TAV_GRADIENT_STOP(pos, mods) "<a:gs pos=\"" pos "\"><a:schemeClr val=\"phClr\">" mods "</a:schemeClr></a:gs>"
// A solid single line in the placeholder colour; the three entries of the line style list below
// differ only in the width argument.
#define TAV_LINE(width)                                                                    \
  "<a:ln w=\"" width "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "  \
  "val=\"phClr\"/></a:solidFill><a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"

// Theme part: a colour scheme, a font scheme whose major and minor fonts are built with
// TAV_SCRIPT_FONTS, and a format scheme whose fill, line, effect and background lists are built
// from the macros above. The two latin typefaces and their panose values are the same as two of
// the entries in kFontTable.
constexpr std::string_view kTheme =
    TAV_XML_DECL
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
    "<a:themeElements>"
    "<a:clrScheme name=\"Office\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme>"
    "<a:fontScheme name=\"Office\">"
    "<a:majorFont><a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/>"
    "<a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
    TAV_SCRIPT_FONTS("游ゴシック Light", "等线 Light", "Times New Roman", "Angsana New", "MoolBoran")
    "</a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\" panose=\"020F0502020204030204\"/>"
    "<a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
    TAV_SCRIPT_FONTS("游明朝", "等线", "Arial", "Cordia New", "DaunPenh")
    "</a:minorFont>"
    "</a:fontScheme>"
    "<a:fmtScheme name=\"Office\">"
    "<a:fillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    TAV_GRADIENT_STOP("0", "<a:lumMod val=\"110000\"/><a:satMod val=\"105000\"/><a:tint val=\"67000\"/>")
    TAV_GRADIENT_STOP("50000", "<a:lumMod val=\"105000\"/><a:satMod val=\"103000\"/><a:tint val=\"73000\"/>")
    TAV_GRADIENT_STOP("100000", "<a:lumMod val=\"105000\"/><a:satMod val=\"109000\"/><a:tint val=\"81000\"/>")
    "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    TAV_GRADIENT_STOP("0", "<a:satMod val=\"103000\"/><a:lumMod val=\"102000\"/><a:tint val=\"94000\"/>")
    TAV_GRADIENT_STOP("50000", "<a:satMod val=\"110000\"/><a:lumMod val=\"100000\"/><a:shade val=\"100000\"/>")
    TAV_GRADIENT_STOP("100000", "<a:lumMod val=\"99000\"/><a:satMod val=\"120000\"/><a:shade val=\"78000\"/>")
    "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
    "</a:fillStyleLst>"
    "<a:lnStyleLst>" TAV_LINE("6350") TAV_LINE("12700") TAV_LINE("19050") "</a:lnStyleLst>"
    "<a:effectStyleLst>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"57150\" dist=\"19050\" dir=\"5400000\" "
    "algn=\"ctr\" rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"63000\"/></a:srgbClr>"
    "</a:outerShdw></a:effectLst></a:effectStyle>"
    "</a:effectStyleLst>"
    "<a:bgFillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"95000\"/><a:satMod val=\"170000\"/></a:schemeClr></a:solidFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    TAV_GRADIENT_STOP("0", "<a:tint val=\"93000\"/><a:satMod val=\"150000\"/><a:shade val=\"98000\"/><a:lumMod val=\"102000\"/>")
    TAV_GRADIENT_STOP("50000", "<a:tint val=\"98000\"/><a:satMod val=\"130000\"/><a:shade val=\"90000\"/><a:lumMod val=\"103000\"/>")
    TAV_GRADIENT_STOP("100000", "<a:shade val=\"63000\"/><a:satMod val=\"120000\"/>")
    "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
    "</a:bgFillStyleLst>"
    "</a:fmtScheme>"
    "</a:themeElements>"
    "<a:objectDefaults/><a:extraClrSchemeLst/>"
    "</a:theme>";

// Bit flags combined with | in kLatentStyles. styles() tests each bit on its own: kHidden writes
// w:semiHidden, kUnhide writes w:unhideWhenUsed and kQuick writes w:qFormat, each with value 1. A
// new flag needs a new power of two and its own test in styles().
enum : unsigned { kHidden = 1, kUnhide = 2, kQuick = 4 };

// A latent style exception; priority -1 leaves the default priority.
struct LatentStyle {
  // Written into w:name with no escaping, so a name must not contain a double quote, < or &.
  std::string_view name;
  // Written as w:uiPriority when zero or more; any negative value leaves the attribute out.
  int priority;
  // Any mix of the kHidden, kUnhide and kQuick bits; 0 writes none of the three attributes.
  unsigned flags;
};

// One exception per entry, written in table order. The array length and the w:count in kStylesHead
// are both 376 and must change together: more initializers than the length fail to compile, while
// fewer leave trailing value-initialized entries, with an empty name, priority 0 and no flags,
// that styles() would still write. Example: {"heading 2", 9, kHidden|kUnhide|kQuick} becomes
// <w:lsdException w:name="heading 2" w:semiHidden="1" w:uiPriority="9" w:unhideWhenUsed="1"
// w:qFormat="1"/>, while {"Table Grid", 39, 0} gets only its name and w:uiPriority="39".
constexpr std::array<LatentStyle, 376> kLatentStyles{{
    {"Normal", 0, kQuick}, {"heading 1", 9, kQuick}, {"heading 2", 9, kHidden|kUnhide|kQuick},
    {"heading 3", 9, kHidden|kUnhide|kQuick}, {"heading 4", 9, kHidden|kUnhide|kQuick},
    {"heading 5", 9, kHidden|kUnhide|kQuick}, {"heading 6", 9, kHidden|kUnhide|kQuick},
    {"heading 7", 9, kHidden|kUnhide|kQuick}, {"heading 8", 9, kHidden|kUnhide|kQuick},
    {"heading 9", 9, kHidden|kUnhide|kQuick}, {"index 1", -1, kHidden|kUnhide},
    {"index 2", -1, kHidden|kUnhide}, {"index 3", -1, kHidden|kUnhide},
    {"index 4", -1, kHidden|kUnhide}, {"index 5", -1, kHidden|kUnhide},
    {"index 6", -1, kHidden|kUnhide}, {"index 7", -1, kHidden|kUnhide},
    {"index 8", -1, kHidden|kUnhide}, {"index 9", -1, kHidden|kUnhide},
    {"toc 1", 39, kHidden|kUnhide}, {"toc 2", 39, kHidden|kUnhide},
    {"toc 3", 39, kHidden|kUnhide}, {"toc 4", 39, kHidden|kUnhide},
    {"toc 5", 39, kHidden|kUnhide}, {"toc 6", 39, kHidden|kUnhide},
    {"toc 7", 39, kHidden|kUnhide}, {"toc 8", 39, kHidden|kUnhide},
    {"toc 9", 39, kHidden|kUnhide}, {"Normal Indent", -1, kHidden|kUnhide},
    {"footnote text", -1, kHidden|kUnhide}, {"annotation text", -1, kHidden|kUnhide},
    {"header", -1, kHidden|kUnhide}, {"footer", -1, kHidden|kUnhide},
    {"index heading", -1, kHidden|kUnhide}, {"caption", 35, kHidden|kUnhide|kQuick},
    {"table of figures", -1, kHidden|kUnhide}, {"envelope address", -1, kHidden|kUnhide},
    {"envelope return", -1, kHidden|kUnhide}, {"footnote reference", -1, kHidden|kUnhide},
    {"annotation reference", -1, kHidden|kUnhide}, {"line number", -1, kHidden|kUnhide},
    {"page number", -1, kHidden|kUnhide}, {"endnote reference", -1, kHidden|kUnhide},
    {"endnote text", -1, kHidden|kUnhide}, {"table of authorities", -1, kHidden|kUnhide},
    {"macro", -1, kHidden|kUnhide}, {"toa heading", -1, kHidden|kUnhide},
    {"List", -1, kHidden|kUnhide}, {"List Bullet", -1, kHidden|kUnhide},
    {"List Number", -1, kHidden|kUnhide}, {"List 2", -1, kHidden|kUnhide},
    {"List 3", -1, kHidden|kUnhide}, {"List 4", -1, kHidden|kUnhide},
    {"List 5", -1, kHidden|kUnhide}, {"List Bullet 2", -1, kHidden|kUnhide},
    {"List Bullet 3", -1, kHidden|kUnhide}, {"List Bullet 4", -1, kHidden|kUnhide},
    {"List Bullet 5", -1, kHidden|kUnhide}, {"List Number 2", -1, kHidden|kUnhide},
    {"List Number 3", -1, kHidden|kUnhide}, {"List Number 4", -1, kHidden|kUnhide},
    {"List Number 5", -1, kHidden|kUnhide}, {"Title", 10, kQuick},
    {"Closing", -1, kHidden|kUnhide}, {"Signature", -1, kHidden|kUnhide},
    {"Default Paragraph Font", 1, kHidden|kUnhide}, {"Body Text", -1, kHidden|kUnhide},
    {"Body Text Indent", -1, kHidden|kUnhide}, {"List Continue", -1, kHidden|kUnhide},
    {"List Continue 2", -1, kHidden|kUnhide}, {"List Continue 3", -1, kHidden|kUnhide},
    {"List Continue 4", -1, kHidden|kUnhide}, {"List Continue 5", -1, kHidden|kUnhide},
    {"Message Header", -1, kHidden|kUnhide}, {"Subtitle", 11, kQuick},
    {"Salutation", -1, kHidden|kUnhide}, {"Date", -1, kHidden|kUnhide},
    {"Body Text First Indent", -1, kHidden|kUnhide},
    {"Body Text First Indent 2", -1, kHidden|kUnhide}, {"Note Heading", -1, kHidden|kUnhide},
    {"Body Text 2", -1, kHidden|kUnhide}, {"Body Text 3", -1, kHidden|kUnhide},
    {"Body Text Indent 2", -1, kHidden|kUnhide}, {"Body Text Indent 3", -1, kHidden|kUnhide},
    {"Block Text", -1, kHidden|kUnhide}, {"Hyperlink", -1, kHidden|kUnhide},
    {"FollowedHyperlink", -1, kHidden|kUnhide}, {"Strong", 22, kQuick},
    {"Emphasis", 20, kQuick}, {"Document Map", -1, kHidden|kUnhide},
    {"Plain Text", -1, kHidden|kUnhide}, {"E-mail Signature", -1, kHidden|kUnhide},
    {"HTML Top of Form", -1, kHidden|kUnhide}, {"HTML Bottom of Form", -1, kHidden|kUnhide},
    {"Normal (Web)", -1, kHidden|kUnhide}, {"HTML Acronym", -1, kHidden|kUnhide},
    {"HTML Address", -1, kHidden|kUnhide}, {"HTML Cite", -1, kHidden|kUnhide},
    {"HTML Code", -1, kHidden|kUnhide}, {"HTML Definition", -1, kHidden|kUnhide},
    {"HTML Keyboard", -1, kHidden|kUnhide}, {"HTML Preformatted", -1, kHidden|kUnhide},
    {"HTML Sample", -1, kHidden|kUnhide}, {"HTML Typewriter", -1, kHidden|kUnhide},
    {"HTML Variable", -1, kHidden|kUnhide}, {"Normal Table", -1, kHidden|kUnhide},
    {"annotation subject", -1, kHidden|kUnhide}, {"No List", -1, kHidden|kUnhide},
    {"Outline List 1", -1, kHidden|kUnhide}, {"Outline List 2", -1, kHidden|kUnhide},
    {"Outline List 3", -1, kHidden|kUnhide}, {"Table Simple 1", -1, kHidden|kUnhide},
    {"Table Simple 2", -1, kHidden|kUnhide}, {"Table Simple 3", -1, kHidden|kUnhide},
    {"Table Classic 1", -1, kHidden|kUnhide}, {"Table Classic 2", -1, kHidden|kUnhide},
    {"Table Classic 3", -1, kHidden|kUnhide}, {"Table Classic 4", -1, kHidden|kUnhide},
    {"Table Colorful 1", -1, kHidden|kUnhide}, {"Table Colorful 2", -1, kHidden|kUnhide},
    {"Table Colorful 3", -1, kHidden|kUnhide}, {"Table Columns 1", -1, kHidden|kUnhide},
    {"Table Columns 2", -1, kHidden|kUnhide}, {"Table Columns 3", -1, kHidden|kUnhide},
    {"Table Columns 4", -1, kHidden|kUnhide}, {"Table Columns 5", -1, kHidden|kUnhide},
    {"Table Grid 1", -1, kHidden|kUnhide}, {"Table Grid 2", -1, kHidden|kUnhide},
    {"Table Grid 3", -1, kHidden|kUnhide}, {"Table Grid 4", -1, kHidden|kUnhide},
    {"Table Grid 5", -1, kHidden|kUnhide}, {"Table Grid 6", -1, kHidden|kUnhide},
    {"Table Grid 7", -1, kHidden|kUnhide}, {"Table Grid 8", -1, kHidden|kUnhide},
    {"Table List 1", -1, kHidden|kUnhide}, {"Table List 2", -1, kHidden|kUnhide},
    {"Table List 3", -1, kHidden|kUnhide}, {"Table List 4", -1, kHidden|kUnhide},
    {"Table List 5", -1, kHidden|kUnhide}, {"Table List 6", -1, kHidden|kUnhide},
    {"Table List 7", -1, kHidden|kUnhide}, {"Table List 8", -1, kHidden|kUnhide},
    {"Table 3D effects 1", -1, kHidden|kUnhide}, {"Table 3D effects 2", -1, kHidden|kUnhide},
    {"Table 3D effects 3", -1, kHidden|kUnhide}, {"Table Contemporary", -1, kHidden|kUnhide},
    {"Table Elegant", -1, kHidden|kUnhide}, {"Table Professional", -1, kHidden|kUnhide},
    {"Table Subtle 1", -1, kHidden|kUnhide}, {"Table Subtle 2", -1, kHidden|kUnhide},
    {"Table Web 1", -1, kHidden|kUnhide}, {"Table Web 2", -1, kHidden|kUnhide},
    {"Table Web 3", -1, kHidden|kUnhide}, {"Balloon Text", -1, kHidden|kUnhide},
    {"Table Grid", 39, 0}, {"Table Theme", -1, kHidden|kUnhide},
    {"Placeholder Text", -1, kHidden}, {"No Spacing", 1, kQuick}, {"Light Shading", 60, 0},
    {"Light List", 61, 0}, {"Light Grid", 62, 0}, {"Medium Shading 1", 63, 0},
    {"Medium Shading 2", 64, 0}, {"Medium List 1", 65, 0}, {"Medium List 2", 66, 0},
    {"Medium Grid 1", 67, 0}, {"Medium Grid 2", 68, 0}, {"Medium Grid 3", 69, 0},
    {"Dark List", 70, 0}, {"Colorful Shading", 71, 0}, {"Colorful List", 72, 0},
    {"Colorful Grid", 73, 0}, {"Light Shading Accent 1", 60, 0}, {"Light List Accent 1", 61, 0},
    {"Light Grid Accent 1", 62, 0}, {"Medium Shading 1 Accent 1", 63, 0},
    {"Medium Shading 2 Accent 1", 64, 0}, {"Medium List 1 Accent 1", 65, 0},
    {"Revision", -1, kHidden}, {"List Paragraph", 34, kQuick}, {"Quote", 29, kQuick},
    {"Intense Quote", 30, kQuick}, {"Medium List 2 Accent 1", 66, 0},
    {"Medium Grid 1 Accent 1", 67, 0}, {"Medium Grid 2 Accent 1", 68, 0},
    {"Medium Grid 3 Accent 1", 69, 0}, {"Dark List Accent 1", 70, 0},
    {"Colorful Shading Accent 1", 71, 0}, {"Colorful List Accent 1", 72, 0},
    {"Colorful Grid Accent 1", 73, 0}, {"Light Shading Accent 2", 60, 0},
    {"Light List Accent 2", 61, 0}, {"Light Grid Accent 2", 62, 0},
    {"Medium Shading 1 Accent 2", 63, 0}, {"Medium Shading 2 Accent 2", 64, 0},
    {"Medium List 1 Accent 2", 65, 0}, {"Medium List 2 Accent 2", 66, 0},
    {"Medium Grid 1 Accent 2", 67, 0}, {"Medium Grid 2 Accent 2", 68, 0},
    {"Medium Grid 3 Accent 2", 69, 0}, {"Dark List Accent 2", 70, 0},
    {"Colorful Shading Accent 2", 71, 0}, {"Colorful List Accent 2", 72, 0},
    {"Colorful Grid Accent 2", 73, 0}, {"Light Shading Accent 3", 60, 0},
    {"Light List Accent 3", 61, 0}, {"Light Grid Accent 3", 62, 0},
    {"Medium Shading 1 Accent 3", 63, 0}, {"Medium Shading 2 Accent 3", 64, 0},
    {"Medium List 1 Accent 3", 65, 0}, {"Medium List 2 Accent 3", 66, 0},
    {"Medium Grid 1 Accent 3", 67, 0}, {"Medium Grid 2 Accent 3", 68, 0},
    {"Medium Grid 3 Accent 3", 69, 0}, {"Dark List Accent 3", 70, 0},
    {"Colorful Shading Accent 3", 71, 0}, {"Colorful List Accent 3", 72, 0},
    {"Colorful Grid Accent 3", 73, 0}, {"Light Shading Accent 4", 60, 0},
    {"Light List Accent 4", 61, 0}, {"Light Grid Accent 4", 62, 0},
    {"Medium Shading 1 Accent 4", 63, 0}, {"Medium Shading 2 Accent 4", 64, 0},
    {"Medium List 1 Accent 4", 65, 0}, {"Medium List 2 Accent 4", 66, 0},
    {"Medium Grid 1 Accent 4", 67, 0}, {"Medium Grid 2 Accent 4", 68, 0},
    {"Medium Grid 3 Accent 4", 69, 0}, {"Dark List Accent 4", 70, 0},
    {"Colorful Shading Accent 4", 71, 0}, {"Colorful List Accent 4", 72, 0},
    {"Colorful Grid Accent 4", 73, 0}, {"Light Shading Accent 5", 60, 0},
    {"Light List Accent 5", 61, 0}, {"Light Grid Accent 5", 62, 0},
    {"Medium Shading 1 Accent 5", 63, 0}, {"Medium Shading 2 Accent 5", 64, 0},
    {"Medium List 1 Accent 5", 65, 0}, {"Medium List 2 Accent 5", 66, 0},
    {"Medium Grid 1 Accent 5", 67, 0}, {"Medium Grid 2 Accent 5", 68, 0},
    {"Medium Grid 3 Accent 5", 69, 0}, {"Dark List Accent 5", 70, 0},
    {"Colorful Shading Accent 5", 71, 0}, {"Colorful List Accent 5", 72, 0},
    {"Colorful Grid Accent 5", 73, 0}, {"Light Shading Accent 6", 60, 0},
    {"Light List Accent 6", 61, 0}, {"Light Grid Accent 6", 62, 0},
    {"Medium Shading 1 Accent 6", 63, 0}, {"Medium Shading 2 Accent 6", 64, 0},
    {"Medium List 1 Accent 6", 65, 0}, {"Medium List 2 Accent 6", 66, 0},
    {"Medium Grid 1 Accent 6", 67, 0}, {"Medium Grid 2 Accent 6", 68, 0},
    {"Medium Grid 3 Accent 6", 69, 0}, {"Dark List Accent 6", 70, 0},
    {"Colorful Shading Accent 6", 71, 0}, {"Colorful List Accent 6", 72, 0},
    {"Colorful Grid Accent 6", 73, 0}, {"Subtle Emphasis", 19, kQuick},
    {"Intense Emphasis", 21, kQuick}, {"Subtle Reference", 31, kQuick},
    {"Intense Reference", 32, kQuick}, {"Book Title", 33, kQuick},
    {"Bibliography", 37, kHidden|kUnhide}, {"TOC Heading", 39, kHidden|kUnhide|kQuick},
    {"Plain Table 1", 41, 0}, {"Plain Table 2", 42, 0}, {"Plain Table 3", 43, 0},
    {"Plain Table 4", 44, 0}, {"Plain Table 5", 45, 0}, {"Grid Table Light", 40, 0},
    {"Grid Table 1 Light", 46, 0}, {"Grid Table 2", 47, 0}, {"Grid Table 3", 48, 0},
    {"Grid Table 4", 49, 0}, {"Grid Table 5 Dark", 50, 0}, {"Grid Table 6 Colorful", 51, 0},
    {"Grid Table 7 Colorful", 52, 0}, {"Grid Table 1 Light Accent 1", 46, 0},
    {"Grid Table 2 Accent 1", 47, 0}, {"Grid Table 3 Accent 1", 48, 0},
    {"Grid Table 4 Accent 1", 49, 0}, {"Grid Table 5 Dark Accent 1", 50, 0},
    {"Grid Table 6 Colorful Accent 1", 51, 0}, {"Grid Table 7 Colorful Accent 1", 52, 0},
    {"Grid Table 1 Light Accent 2", 46, 0}, {"Grid Table 2 Accent 2", 47, 0},
    {"Grid Table 3 Accent 2", 48, 0}, {"Grid Table 4 Accent 2", 49, 0},
    {"Grid Table 5 Dark Accent 2", 50, 0}, {"Grid Table 6 Colorful Accent 2", 51, 0},
    {"Grid Table 7 Colorful Accent 2", 52, 0}, {"Grid Table 1 Light Accent 3", 46, 0},
    {"Grid Table 2 Accent 3", 47, 0}, {"Grid Table 3 Accent 3", 48, 0},
    {"Grid Table 4 Accent 3", 49, 0}, {"Grid Table 5 Dark Accent 3", 50, 0},
    {"Grid Table 6 Colorful Accent 3", 51, 0}, {"Grid Table 7 Colorful Accent 3", 52, 0},
    {"Grid Table 1 Light Accent 4", 46, 0}, {"Grid Table 2 Accent 4", 47, 0},
    {"Grid Table 3 Accent 4", 48, 0}, {"Grid Table 4 Accent 4", 49, 0},
    {"Grid Table 5 Dark Accent 4", 50, 0}, {"Grid Table 6 Colorful Accent 4", 51, 0},
    {"Grid Table 7 Colorful Accent 4", 52, 0}, {"Grid Table 1 Light Accent 5", 46, 0},
    {"Grid Table 2 Accent 5", 47, 0}, {"Grid Table 3 Accent 5", 48, 0},
    {"Grid Table 4 Accent 5", 49, 0}, {"Grid Table 5 Dark Accent 5", 50, 0},
    {"Grid Table 6 Colorful Accent 5", 51, 0}, {"Grid Table 7 Colorful Accent 5", 52, 0},
    {"Grid Table 1 Light Accent 6", 46, 0}, {"Grid Table 2 Accent 6", 47, 0},
    {"Grid Table 3 Accent 6", 48, 0}, {"Grid Table 4 Accent 6", 49, 0},
    {"Grid Table 5 Dark Accent 6", 50, 0}, {"Grid Table 6 Colorful Accent 6", 51, 0},
    {"Grid Table 7 Colorful Accent 6", 52, 0}, {"List Table 1 Light", 46, 0},
    {"List Table 2", 47, 0}, {"List Table 3", 48, 0}, {"List Table 4", 49, 0},
    {"List Table 5 Dark", 50, 0}, {"List Table 6 Colorful", 51, 0},
    {"List Table 7 Colorful", 52, 0}, {"List Table 1 Light Accent 1", 46, 0},
    {"List Table 2 Accent 1", 47, 0}, {"List Table 3 Accent 1", 48, 0},
    {"List Table 4 Accent 1", 49, 0}, {"List Table 5 Dark Accent 1", 50, 0},
    {"List Table 6 Colorful Accent 1", 51, 0}, {"List Table 7 Colorful Accent 1", 52, 0},
    {"List Table 1 Light Accent 2", 46, 0}, {"List Table 2 Accent 2", 47, 0},
    {"List Table 3 Accent 2", 48, 0}, {"List Table 4 Accent 2", 49, 0},
    {"List Table 5 Dark Accent 2", 50, 0}, {"List Table 6 Colorful Accent 2", 51, 0},
    {"List Table 7 Colorful Accent 2", 52, 0}, {"List Table 1 Light Accent 3", 46, 0},
    {"List Table 2 Accent 3", 47, 0}, {"List Table 3 Accent 3", 48, 0},
    {"List Table 4 Accent 3", 49, 0}, {"List Table 5 Dark Accent 3", 50, 0},
    {"List Table 6 Colorful Accent 3", 51, 0}, {"List Table 7 Colorful Accent 3", 52, 0},
    {"List Table 1 Light Accent 4", 46, 0}, {"List Table 2 Accent 4", 47, 0},
    {"List Table 3 Accent 4", 48, 0}, {"List Table 4 Accent 4", 49, 0},
    {"List Table 5 Dark Accent 4", 50, 0}, {"List Table 6 Colorful Accent 4", 51, 0},
    {"List Table 7 Colorful Accent 4", 52, 0}, {"List Table 1 Light Accent 5", 46, 0},
    {"List Table 2 Accent 5", 47, 0}, {"List Table 3 Accent 5", 48, 0},
    {"List Table 4 Accent 5", 49, 0}, {"List Table 5 Dark Accent 5", 50, 0},
    {"List Table 6 Colorful Accent 5", 51, 0}, {"List Table 7 Colorful Accent 5", 52, 0},
    {"List Table 1 Light Accent 6", 46, 0}, {"List Table 2 Accent 6", 47, 0},
    {"List Table 3 Accent 6", 48, 0}, {"List Table 4 Accent 6", 49, 0},
    {"List Table 5 Dark Accent 6", 50, 0}, {"List Table 6 Colorful Accent 6", 51, 0},
    {"List Table 7 Colorful Accent 6", 52, 0}, {"Mention", -1, kHidden|kUnhide},
    {"Smart Hyperlink", -1, kHidden|kUnhide}, {"Hashtag", -1, kHidden|kUnhide},
    {"Unresolved Mention", -1, kHidden|kUnhide}, {"Smart Link", -1, kHidden|kUnhide},
}};

// Opening of word/styles.xml, left unfinished: it ends inside an open w:latentStyles element that
// styles() fills and closes, so it is not well-formed on its own. The document defaults set the
// run size to 22 half-points, that is 11 points, and space after each paragraph to 160 twentieths,
// that is 8 points. The latentStyles attributes are what an exception falls back to for anything
// styles() leaves out: priority 99 and every flag off.
constexpr std::string_view kStylesHead =
    TAV_XML_DECL
    "<w:styles " TAV_W_NAMESPACES ">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\" "
    "w:cstheme=\"minorBidi\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "<w:lang w:val=\"es-ES\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:pPrDefault></w:docDefaults>"
    "<w:latentStyles w:defLockedState=\"0\" w:defUIPriority=\"99\" w:defSemiHidden=\"0\" "
    "w:defUnhideWhenUsed=\"0\" w:defQFormat=\"0\" w:count=\"376\">";

// Per-level values for one heading. styles() reads entry level-1 for both the paragraph style
// HeadingN and its linked character style HeadingNChar, so both styles of a pair get the same run
// properties.
struct Heading {
  // Goes into w:spacing w:before: 240 gives 12 points, 40 gives 2 points.
  int before;            // spacing before, twentieths of a point
  // Pasted as text into both w:sz and w:szCs, so it must be a decimal string; "32" gives 16
  // points.
  std::string_view size;  // half-points; empty keeps the default
  // Hex text pasted unchanged into w:color w:val, next to the accent1 theme colour.
  std::string_view colour;
  // Stored as text and pasted unchanged into w:themeShade.
  std::string_view shade;  // of accent 1, giving that colour
  // True adds w:i and w:iCs, italics for both ordinary and complex-script text.
  bool italic;
};

// Index 0 is heading 1. Levels 1 to 3 carry their own size; levels 4 to 6 leave it empty and so
// take the size inherited through Normal, the 22 half-points of the document defaults. Only level
// 4 is italic.
constexpr std::array<Heading, 6> kHeadings{{
    {240, "32", "2F5496", "BF", false},
    {40, "26", "2F5496", "BF", false},
    {40, "24", "1F3763", "7F", false},
    {40, "", "2F5496", "BF", true},
    {40, "", "2F5496", "BF", false},
    {40, "", "1F3763", "7F", false},
}};

// Builds one w:rPr for a heading. Its children appear in the order the run-properties sequence
// requires, fonts, then italics, then colour, then size, so a new property must go at its place in
// that sequence rather than at the end. For level 4, italic adds <w:i/><w:iCs/>, colour and shade
// fill the w:color element, and the empty size gives an empty string, so no w:sz or w:szCs is
// written.
std::string heading_run_properties(const Heading& h) {
  // The inner format uses {0} twice, so one size value fills both elements: "26" gives <w:sz
  // w:val="26"/><w:szCs w:val="26"/>.
  return fmt::format(
      "<w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" "
      "w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/>{}"
      "<w:color w:val=\"{}\" w:themeColor=\"accent1\" w:themeShade=\"{}\"/>{}</w:rPr>",
      h.italic ? "<w:i/><w:iCs/>" : "", h.colour, h.shade,
      h.size.empty() ? std::string()
                     : fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", h.size));
}

// Generates word/styles.xml as one string, built afresh on each call: the head, one exception per
// kLatentStyles entry and the close of latentStyles, then the style definitions in fixed order.
// That order is Normal, six heading paragraph styles, the default character style, six heading
// character styles, and finally the Hyperlink, Normal Table and No List styles.
std::string styles() {
  std::string out(kStylesHead);
  // Only a capacity hint: reserving once avoids repeated growth while 376 exceptions and the
  // styles are appended, and a wrong guess changes speed, not output.
  out.reserve(40000);
  for (const LatentStyle& s : kLatentStyles) {
    // Attributes are always appended in the same order, name, semiHidden, uiPriority,
    // unhideWhenUsed, qFormat, whichever bits are set.
    out += fmt::format("<w:lsdException w:name=\"{}\"", s.name);
    // An unset flag writes nothing rather than a 0, leaving the default from kStylesHead in force.
    if (s.flags & kHidden) out += " w:semiHidden=\"1\"";
    // Example: priority -1 for "index 1" writes no w:uiPriority and leaves the default 99, while
    // priority 0 for "Normal" still writes w:uiPriority="0" because the test is >= 0.
    if (s.priority >= 0) out += fmt::format(" w:uiPriority=\"{}\"", s.priority);
    if (s.flags & kUnhide) out += " w:unhideWhenUsed=\"1\"";
    if (s.flags & kQuick) out += " w:qFormat=\"1\"";
    out += "/>";
  }
  // Closes the element kStylesHead left open; it must come after the last exception and before any
  // w:style.
  out += "</w:latentStyles>";

  // Default paragraph style with no properties of its own, so its paragraphs take the document
  // defaults. The heading styles name it in basedOn and next, so its styleId must stay Normal.
  out += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
         "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
  // Level runs from 1 to 6 to match the six entries of kHeadings; level-1 indexes the table and is
  // also the zero-based outline level, so Heading1 gets w:outlineLvl 0 and Heading6 gets 5.
  for (int level = 1; level <= 6; ++level) {
    const Heading& h = kHeadings[level - 1];
    // One level value fills the styleId, name and link, so Heading3 links to Heading3Char, the Id
    // the second loop creates, and its name "heading 3" matches a latent exception. Only level 1
    // leaves out semiHidden and unhideWhenUsed; that optional text sits between uiPriority and
    // qFormat to keep the child order a style element requires. Every heading gets after spacing 0
    // plus keepNext and keepLines.
    out += fmt::format(
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading{0}\"><w:name w:val=\"heading {0}\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"Heading{0}Char\"/>"
        "<w:uiPriority w:val=\"9\"/>{1}<w:qFormat/><w:pPr><w:keepNext/><w:keepLines/>"
        "<w:spacing w:before=\"{2}\" w:after=\"0\"/><w:outlineLvl w:val=\"{3}\"/></w:pPr>{4}"
        "</w:style>",
        level, level > 1 ? "<w:semiHidden/><w:unhideWhenUsed/>" : "", h.before, level - 1,
        heading_run_properties(h));
  }
  // Default character style; the heading character styles and Hyperlink name its Id in basedOn.
  out += "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
         "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
         "<w:unhideWhenUsed/></w:style>";
  // Character counterparts of the heading styles, each linked back to HeadingN. They reuse
  // heading_run_properties with the same kHeadings entry, so text marked with either style of a
  // pair gets the same fonts, colour and size. Levels above 1 get semiHidden here but, unlike the
  // paragraph styles, no unhideWhenUsed.
  for (int level = 1; level <= 6; ++level) {
    out += fmt::format(
        "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"Heading{0}Char\">"
        "<w:name w:val=\"Heading {0} Char\"/><w:basedOn w:val=\"DefaultParagraphFont\"/>"
        "<w:link w:val=\"Heading{0}\"/><w:uiPriority w:val=\"9\"/>{1}{2}</w:style>",
        level, level > 1 ? "<w:semiHidden/>" : "", heading_run_properties(kHeadings[level - 1]));
  }
  // Fixed styles that end the part: Hyperlink with single underline and the hyperlink theme
  // colour, the default table style with left and right cell margins of 108 and zero top, bottom
  // and indent, and the default numbering style. The final </w:styles> closes the root opened in
  // kStylesHead.
  out += "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
         "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>"
         "<w:rPr><w:color w:val=\"0563C1\" w:themeColor=\"hyperlink\"/><w:u w:val=\"single\"/></w:rPr>"
         "</w:style>"
         "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\">"
         "<w:name w:val=\"Normal Table\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/>"
         "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
         "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
         "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
         "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
         "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
         "</w:styles>";
  return out;
}

}  // namespace

package::PackageParts default_base_template() {
  package::PackageParts parts;
  // Keys are paths inside the package without the leading slash that kContentTypes puts on
  // PartName, so /word/styles.xml there is word/styles.xml here.
  parts.emplace("[Content_Types].xml", kContentTypes);
  // The root relationships part, from which the main document and the property parts are reached.
  parts.emplace("_rels/.rels", kPackageRels);
  parts.emplace("docProps/app.xml", kApp);
  parts.emplace("docProps/core.xml", kCore);
  // Main document, at the path named by the officeDocument relationship in kPackageRels.
  parts.emplace("word/document.xml", kDocument);
  parts.emplace("word/fontTable.xml", kFontTable);
  parts.emplace("word/settings.xml", kSettings);
  // The only part computed on each call; every other value is constant text.
  parts.emplace("word/styles.xml", styles());
  parts.emplace("word/webSettings.xml", kWebSettings);
  // Relationships of word/document.xml sit beside it under word/_rels, named after that part with
  // .rels added.
  parts.emplace("word/_rels/document.xml.rels", kDocumentRels);
  // Theme part at the nested path that both kContentTypes and kDocumentRels name.
  parts.emplace("word/theme/theme1.xml", kTheme);
  // Eleven parts, each with a distinct key.
  return parts;
}

}  // namespace tavrolin::package
