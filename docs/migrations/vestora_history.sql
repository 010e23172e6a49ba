-- The history of stored records in the production database: the stations
-- append the same rows their results files get ("ResultsHistory"), one row
-- per changed field, once this table exists. The stations never create it.
--
--   mysql -u ADMIN -p < docs/migrations/vestora_history.sql
--
-- Rows are only ever appended: the triggers refuse changes and deletions,
-- and the stations' account needs no more than INSERT on the table.
CREATE TABLE IF NOT EXISTS zr3.vestora_history (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  changed DATETIME NOT NULL,          -- local time of the station
  author VARCHAR(100) NOT NULL,       -- the session's verifier, or the system user
  record INT NOT NULL,                -- the row's "Index" in the station's results file
  serial INT UNSIGNED NOT NULL,
  mdbdate DATETIME NULL,              -- the run's date: vestora.mdbdate of the copy
  field VARCHAR(32) NOT NULL,         -- the results file's column name
  old_value VARCHAR(255) NULL,
  new_value VARCHAR(255) NULL,
  KEY vestora_history_serial (serial, mdbdate)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251;

DELIMITER //
CREATE TRIGGER IF NOT EXISTS zr3.vestora_history_keep_rows BEFORE UPDATE ON zr3.vestora_history
FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the history of stored records is not changed'//
CREATE TRIGGER IF NOT EXISTS zr3.vestora_history_keep_all_rows BEFORE DELETE ON zr3.vestora_history
FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the history of stored records is not changed'//
DELIMITER ;

-- For the stations' account (name as in their Parameters.txt):
-- GRANT INSERT ON zr3.vestora_history TO 'station'@'%';
