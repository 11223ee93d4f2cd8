#pragma once

// The paths of the service's endpoints, as requests are sent to them and as
// finishedPostSlot recognises their replies. Used inside the service client only.
namespace servicePaths {

const char kLogin[] = "/vqa/user/u_login";
const char kDeviceInfo[] = "/vqa/saveEvidence/s_saveDeviceInfoRequest";
const char kFileList[] = "/vqa/saveEvidence/s_getVideoFileListRequest";
const char kCommit[] = "/vqa/saveEvidence/s_saveVideoRequest";
const char kWebQz[] = "/saveEvidence/s_sendWebQzRequest";
const char kDownload[] = "/vqa/downloadVideo";
const char kFileDetail[] = "/vqa/saveEvidence/s_getVideoFileDetailRequest";
const char kQrToken[] = "/vqa/user/s_getQRCodeTokenRequest/2";
const char kQrStatus[] = "/vqa/user/s_getQRCodeStatusRequest";

// The "loginType" every body carries, and the "vType" of a screen recording.
const int kLoginType = 2;
const int kVideoType = 3;

} // namespace servicePaths
