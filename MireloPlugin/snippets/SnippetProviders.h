#pragma once
// What the snippet window asks of whatever it shows: the coloured snippet of a language, and for a
// file it can add to a project, the file's name there and where the file lies.
#include <string>

#include "graphics/AttributedString.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {

class SnippetProviderProtocol {
public:
    virtual ~SnippetProviderProtocol() = default;
    // The snippet of a language, already coloured.
    virtual plat::AttributedString snippet(SnippetLanguage language) = 0;
};

class FileNameProtocol {
public:
    virtual ~FileNameProtocol() = default;
    // The full path of the file to copy into the project; empty when there is none.
    virtual std::string path(SnippetLanguage language) = 0;
    // The name the file gets in the project.
    virtual std::string fileName(SnippetLanguage language) = 0;
};

class FileSnippetProviderProtocol : public FileNameProtocol, public SnippetProviderProtocol {};

}  // namespace mirelo
