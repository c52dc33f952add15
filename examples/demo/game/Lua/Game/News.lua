-- The news line: an HTTP request to the update server for the current
-- release's version record, whose notice the studio writes in tarn.json
-- ("updateNotice") for each release.
local cjson = require("cjson.safe")

local News = {}

-- Calls done(notice) or done(nil, reason), later, on the main thread.
function News.Fetch(done)
  local url = InstanceManager.Url
  if url:GetServerData("hot_version") == "" then
    done(nil, "no release announced")
    return
  end
  local data = TarnCore.HttpData.New(url:GetUpdateUrl(false) .. "appinfo.json")
  data.method = "GET"
  data.timeout = 3000
  TarnCore.HTTPRequest.CreateHttpRequest(data, function(response)
    if response.Error then
      done(nil, response.Error)
      return
    end
    local record = cjson.decode(response:GetResponseText())
    if type(record) ~= "table" or type(record.updateNotice) ~= "string" then
      done(nil, "the version record has no notice")
      return
    end
    done(record.updateNotice)
  end):Start()
end

return News
