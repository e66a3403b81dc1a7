#pragma once
// Output paths of image files: the number fields of templates, the dated
// folders of scheduled images, and the cleaning of names taken from the
// project (site IDs, acquisition labels), which must not reach outside the
// image folder or open number fields of their own.
#include <string>

#include "appbase/util/SystemTime.h"

// The template with "a" = acquisition number and "f" = frame number.
std::string ExpandOutputPath(const std::string& outputTemplate, int acquisitionNumber,
                             int frameNumber);

// A name part safe to put into a file name and a template: path
// separators, control characters, "%" and ".." are replaced by "_".
std::string SanitizeOutputNamePart(const std::string& text);

// The template of a scheduled acquisition: the image root, the UTC year,
// month, day and hour of the start as folders, then site ID, start
// ("%Y%m%d_%H%M%S") and label joined by "_", plus "_%03f" for a series of
// more than one exposure.
std::string BuildScheduleOutputTemplate(const std::string& imageRoot, SYSTEMTIME startUtc,
                                        const std::string& siteId, const std::string& label,
                                        int exposureCount);

// Whether `path`, taken lexically (".." resolved, no links followed),
// names something inside `root`. An empty root contains everything.
bool IsPathUnderRoot(const std::string& path, const std::string& root);

// The folder part of a path ("" when it has none).
std::string OutputFolderOf(const std::string& path);
