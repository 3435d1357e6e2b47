-- 088: who asked for the booking or change a request is about, so that the
-- requester cannot decide it (four eyes)
ALTER TABLE approval_requests ADD COLUMN requested_by TEXT;
