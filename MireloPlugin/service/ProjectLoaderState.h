#pragma once
// The sync state a project shows beside its sync switch. Header-only: the project records of the
// service client hold one.

namespace mirelo {

enum class ProjectLoaderState { queued, downloading, synched, notSynched, unknown };

}  // namespace mirelo
